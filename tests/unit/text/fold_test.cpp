/*
 * Checks how text is reduced to one code per character in three forms: exact case, plain and
 * lookalike. A table of texts goes through both FoldedText and Fold::fold, and a sweep over a
 * large range of code points compares the two with each other. The remaining tests call the
 * single-character functions directly.
 */
#include "text/fold.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <string>
#include <vector>

namespace zendrik {
namespace {

using Codes = std::vector<std::uint32_t>;

// In each case the three lists are equally long, because a character gives one code in every form.
// Even the exact form drops accents: it keeps only the case.
struct FoldCase {
    const char* name;
    std::string text;
    Codes exactCase, plain, lookalike;
};

TEST(FoldTest, FormsOfTexts) {
    // An accented capital A gives 65 in the exact form and 97 in the other two. An accented i
    // shows the steps in a row: plain makes it 105, and the lookalike table turns 105 into 108.
    // The sharp s must become a single 115, as two codes would shift the position of everything
    // after it.
    const std::vector<FoldCase> cases = {
        {"empty", "", {}, {}, {}},
        {"crlf is one space", "a\r\nb", {97, 32, 98}, {97, 32, 98}, {97, 32, 98}},
        {"tab lf cr become spaces", "\t\n\r", {32, 32, 32}, {32, 32, 32}, {32, 32, 32}},
        {"vt and ff keep codes", "\v\f", {11, 12}, {11, 12}, {11, 12}},
        {"no-break space", "\xC2\xA0", {32}, {32}, {32}},
        {"ideographic space", "\xE3\x80\x80", {32}, {32}, {32}},
        {"accented capital",
         "\xC3\x81"
         "bc",
         {65, 98, 99},
         {97, 98, 99},
         {97, 98, 99}},
        {"l lookalikes", "Il1|!", {73, 108, 49, 124, 33}, {105, 108, 49, 124, 33}, {108, 108, 108, 108, 108}},
        {"o and s lookalikes", "O0S5", {79, 48, 83, 53}, {111, 48, 115, 53}, {111, 111, 115, 115}},
        {"combining acute", "e\xCC\x81", {101}, {101}, {101}},
        {"accented i is l", "\xC3\xAD\xC3\xAC", {105, 105}, {105, 105}, {108, 108}},
        {"german sharp s folds to s", "\xC3\x9F", {0xDF}, {115}, {115}},
        {"capital greek sigma", "\xCE\xA3", {0x3A3}, {0x3C3}, {0x3C3}},
        {"kelvin sign is k", "\xE2\x84\xAA", {75}, {107}, {107}},
        {"cjk unchanged", "\xE4\xB8\xAD", {0x4E2D}, {0x4E2D}, {0x4E2D}},
        {"hangul syllable stays whole", "\xED\x95\x9C", {0xD55C}, {0xD55C}, {0xD55C}},
        {"lone combining mark folds to 0", "\xCC\x81", {0}, {0}, {0}},
        {"emoji with skin tone is one", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", {0x1F44D}, {0x1F44D}, {0x1F44D}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FoldedText f(c.text);
        EXPECT_EQ(f.exactCase, c.exactCase);
        EXPECT_EQ(f.plain, c.plain);
        EXPECT_EQ(f.lookalike, c.lookalike);
        EXPECT_EQ(Fold::fold(c.text, Fold::Form::exactCase), c.exactCase);
        EXPECT_EQ(Fold::fold(c.text, Fold::Form::plain), c.plain);
        EXPECT_EQ(Fold::fold(c.text, Fold::Form::lookalike), c.lookalike);
        EXPECT_EQ(f[Fold::Form::plain], c.plain);
        EXPECT_EQ(f[Fold::Form::lookalike], c.lookalike);
    }
}

// The shortcuts FoldedText takes must give exactly what folding each character in each form gives.
TEST(FoldTest, FoldedTextAgreesWithScalarOverTheBasicPlaneAndBeyond) {
    std::string text;
    // Covers planes 0 to 2 from the first code point after ASCII. Surrogates are skipped because
    // they have no valid UTF-8 form, unassigned code points by u_isdefined().
    for (UChar32 c = 0x80; c < 0x30000; ++c) {
        if ((c >= 0xD800 && c <= 0xDFFF) || !u_isdefined(c)) continue;
        // A space in between keeps combining marks and joiners from forming clusters with their
        // neighbours, so every scalar is tested as a character of its own.
        char buf[4];
        std::int32_t n = 0;
        // Advances n by the bytes written, two to four for this range, so n is the length to
        // append.
        U8_APPEND_UNSAFE(reinterpret_cast<std::uint8_t*>(buf), n, c);
        text.append(buf, static_cast<std::size_t>(n));
        text += ' ';
    }
    FoldedText f(text);
    // Equal lengths let one character offset serve all forms.
    ASSERT_EQ(f.exactCase.size(), f.plain.size());
    EXPECT_EQ(f.plain, Fold::fold(text, Fold::Form::plain));
    EXPECT_EQ(f.lookalike, Fold::fold(text, Fold::Form::lookalike));
    EXPECT_EQ(f.exactCase, Fold::fold(text, Fold::Form::exactCase));
}

TEST(FoldTest, ScalarOfOneCharacter) {
    // CR and LF together are one character, hence one space.
    EXPECT_EQ(Fold::scalar("\r\n", Fold::Form::exactCase), 32u);
    EXPECT_EQ(Fold::scalar("A", Fold::Form::exactCase), 65u);
    EXPECT_EQ(Fold::scalar("A", Fold::Form::plain), 97u);
    // Goes through the plain form first: "I" becomes 105, then 108.
    EXPECT_EQ(Fold::scalar("I", Fold::Form::lookalike), 108u);
    EXPECT_EQ(Fold::scalar("\xC3\x89", Fold::Form::exactCase), 69u);  // É
    EXPECT_EQ(Fold::scalar("\xC3\x89", Fold::Form::plain), 101u);
}

TEST(FoldTest, WordCharacters) {
    // Letters and numbers of other scripts count, but the underscore does not. A surrogate and a
    // value above 0x10FFFF must simply give false.
    const std::vector<std::pair<std::uint32_t, bool>> cases = {
        {'_', false},
        {' ', false},
        {'-', false},
        {'0', true},
        {'z', true},
        {'Q', true},
        {233, true},
        {0x4E2D, true},
        {0x0663, true} /* Arabic-Indic three */,
        {0x2167, true} /* Roman numeral eight */,
        {0x00BD, true} /* one half */,
        {0x2014, false},
        {0xD800, false},
        {0x110000, false},
        {0x1F600, false},
    };
    for (auto [code, word] : cases) EXPECT_EQ(Fold::isWordChar(code), word) << code;
}

// The table expects codes already in plain form: 105 becomes 108, while capital I, 73, is returned
// unchanged. Codes without an entry come back as they are.
TEST(FoldTest, LookalikeTable) {
    for (auto [in, out] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{{33, 108},
                                                                               {49, 108},
                                                                               {105, 108},
                                                                               {124, 108},
                                                                               {48, 111},
                                                                               {53, 115},
                                                                               {108, 108},
                                                                               {73, 73},
                                                                               {97, 97}})
        EXPECT_EQ(Fold::lookalike(in), out) << in;
}

}  // namespace
}  // namespace zendrik
