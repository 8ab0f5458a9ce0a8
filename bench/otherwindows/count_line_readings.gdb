# Counts Tesseract's line recognitions while the program runs, and prints the count at its end:
#   OMP_THREAD_LIMIT=1 taskset -c 11-14 gdb -batch -x bench/otherwindows/count_line_readings.gdb \
#     --args build/bench/otherwindows/bench_other_windows --benchmark_filter='OneInventoryCold/covered:1'
set pagination off
set breakpoint pending on
break tesseract::LSTMRecognizer::RecognizeLine(tesseract::ImageData const&, float, bool, bool, bool, float*, tesseract::NetworkIO*, tesseract::NetworkIO*)
commands
silent
set $lines = $lines + 1
continue
end
set $lines = 0
handle SIGPIPE nostop noprint pass
handle SIGCHLD nostop noprint pass
handle SIGUSR1 nostop noprint pass
handle SIGUSR2 nostop noprint pass
handle SIGALRM nostop noprint pass
handle SIGTERM nostop noprint pass
run
printf "line recognitions: %d\n", $lines
