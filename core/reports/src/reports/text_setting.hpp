// Setting one line of text in the documents' embedded fonts: the line is
// ordered by the Unicode bidirectional algorithm as a whole (FriBidi), then
// cut where its font changes and shaped (HarfBuzz: Arabic joins, marks sit
// on their letters), so right-to-left names read right and each piece keeps
// the context of its neighbours. Invisible format characters are not drawn.
// A face is embedded with only the glyphs the document drew (hb-subset),
// under its own name with a subset tag. Each glyph is drawn by a code of its
// own for each text it stands for, and the face's ToUnicode map gives each
// code that text, so a glyph that shows different text in two places (a
// letter alone and with its marks composed into it) reads right in both.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace halvern::reports {

enum class Weight { regular, bold };

// One glyph on the line; lengths in thousandths of the font size.
struct PlacedGlyph {
    std::uint32_t glyph = 0;  // the face's glyph number
    std::uint32_t code = 0;   // what the file draws it by: this glyph showing this text
    std::size_t character = 0;  // where its text starts in the line, as typed
    double advance = 0;
    double x_offset = 0;
    double y_offset = 0;
};

// Glyphs of one face, in the order they stand from left to right.
struct GlyphRun {
    std::size_t face = 0;
    std::vector<PlacedGlyph> glyphs;
};

// Runs that stand in another order than the text was typed in: a
// right-to-left stretch of the line (with what it embeds, digits or Latin
// words), or a cluster of several glyphs only the first of which carries
// text. The file draws their glyphs in typed order, each at its place, and
// gives their text as a marked-content span's ActualText, which readers take
// in place of the glyphs' own.
struct TypedText {
    std::size_t first_run = 0;
    std::size_t run_count = 0;
    std::u32string text;
    bool right_to_left = false;  // a stretch, not one cluster
};

struct SetLine {
    std::vector<GlyphRun> runs;  // left to right
    std::vector<TypedText> spans;  // in the order of their runs, none overlapping
};

// What the file says about a face it embeds.
struct EmbeddedFace {
    std::string name;                    // "ABCDEF+LiberationSans-Bold"
    std::vector<std::uint8_t> program;   // the TrueType file with only the drawn glyphs
    std::vector<std::uint32_t> code_glyph;  // each code's glyph number in the program (the CIDToGIDMap)
    std::map<std::uint32_t, double> widths;  // each code's advance
    std::vector<std::u32string> code_text;   // each code's text
    std::string to_unicode;                  // the ToUnicode CMap: each code's text
    int flags = 0;
    double italic_angle = 0;
    int stem_v = 0;
    int ascent = 0;
    int descent = 0;
    int cap_height = 0;
    std::array<int, 4> bbox{};
};

struct LoadedFace;

// The faces of one document, loaded the first time a line needs them.
class TextSetter {
public:
    TextSetter();
    ~TextSetter();
    TextSetter(const TextSetter&) = delete;
    TextSetter& operator=(const TextSetter&) = delete;

    // The line's glyphs from left to right. Control characters become
    // spaces; a character no face has, or a byte that starts no UTF-8
    // sequence, becomes the replacement mark. Fails, naming the file, when
    // a face it needs cannot be read.
    Result<SetLine> set_line(Weight weight, std::string_view utf8);

    std::size_t face_count() const;
    // Whether any line drew in the face.
    bool used(std::size_t face) const;
    Result<EmbeddedFace> embed(std::size_t face) const;

private:
    Result<LoadedFace*> face(std::size_t index);
    std::vector<std::unique_ptr<LoadedFace>> faces_;
};

// A text as UTF-16BE in hex digits, as ToUnicode maps and text strings in
// content streams spell it.
std::string utf16_hex(const std::u32string& text);

// Default-ignorable code points (format controls, joiners, variation
// selectors, the soft hyphen): they steer ordering and joining but draw nothing.
bool is_default_ignorable(std::uint32_t code_point);

}  // namespace halvern::reports
