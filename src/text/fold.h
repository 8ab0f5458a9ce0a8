#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace zendrik {

// Folding of characters (extended grapheme clusters) to one unsigned 32-bit code each.
struct Fold {
    enum class Form { exactCase, plain, lookalike };

    // `character` is the UTF-8 of exactly one extended grapheme cluster.
    static std::uint32_t scalar(std::string_view character, Form form);
    static std::vector<std::uint32_t> fold(std::string_view text, Form form);
    static std::uint32_t lookalike(std::uint32_t code);
    static bool isWordChar(std::uint32_t code);
};

// The three folded forms of one text, one code per character each.
struct FoldedText {
    std::vector<std::uint32_t> exactCase;
    std::vector<std::uint32_t> plain;
    std::vector<std::uint32_t> lookalike;

    FoldedText() = default;
    explicit FoldedText(std::string_view text);
    // With the byte offsets where the characters of `text` begin (utf::graphemeStarts), when the
    // caller has them already.
    FoldedText(std::string_view text, const std::vector<std::size_t>& starts);

    const std::vector<std::uint32_t>& operator[](Fold::Form form) const {
        switch (form) {
            case Fold::Form::exactCase:
                return exactCase;
            case Fold::Form::plain:
                return plain;
            case Fold::Form::lookalike:
                break;
        }
        return lookalike;
    }
};

}  // namespace zendrik
