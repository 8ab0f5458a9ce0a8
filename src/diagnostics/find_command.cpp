#include <iostream>
#include <string>

#include "diagnostics/commands.h"
#include "text/match_output.h"
#include "text/matcher.h"
#include "text/scan_file.h"
#include "text/text_index.h"

namespace zendrik::cli {

FindRequest findRequest(const Invocation& invocation) {
    FindRequest out;
    out.query = invocation.values.empty() ? std::string() : invocation.values.front();
    out.options.wordStart = invocation.has("--word-start");
    out.options.caseSensitive = invocation.has("--case-sensitive");
    out.fuzzy = !invocation.has("--no-fuzzy");
    return out;
}

// Searches the lines of a scan file and prints each match as one JSON object per line, in the
// matcher's order, with its boxes in the file's coordinates.
int findInFile(const Invocation& invocation) {
    const FindRequest request = findRequest(invocation);
    const std::string path = invocation.value("--lines").value_or("");
    try {
        ScanOrigin origin = ScanOrigin::bottomLeft;
        const auto lines = ScanFile::read(path, &origin);
        TextIndex index(ScanFile::toTextLines(lines, origin));
        auto matches = Matcher::find(request.query, index, request.fuzzy, request.options);
        // Boxes as the file has them; the whole output is built first, so an error never leaves a
        // partial result behind.
        const auto asInFile = [origin](const Match&, const Rect& box) {
            return ScanFile::fileBox(box, origin);
        };
        if (!writeMatchLines(std::cout, matches, asInFile)) {
            std::cerr << "zendrik: cannot write the matches to standard output\n";
            return 2;
        }
        return matches.empty() ? 1 : 0;
    } catch (const ScanFileError& e) {
        std::cerr << "zendrik: " << e.what() << "\n";
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "zendrik: " << path << ": " << e.what() << "\n";
        return 2;
    }
}

}  // namespace zendrik::cli
