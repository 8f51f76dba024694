// Setting one line of text in the documents' embedded fonts: the line is
// ordered by the Unicode bidirectional algorithm as a whole, as a
// left-to-right line (FriBidi), then cut where its font changes and shaped
// (HarfBuzz: Arabic joins, marks sit on their letters), so right-to-left
// names read right and each piece keeps the context of its neighbours.
// Invisible format characters are not drawn; where a right-to-left stretch
// needs it, a glyph's text for readers that sort by position carries a mark
// of direction, so those read the stretch as typed too.
// A face is embedded with only the glyphs the document drew (hb-subset),
// under its own name with a subset tag. Each glyph is drawn by a code of its
// own for each place and text it shows (the ToUnicode map gives each code its
// text), so a glyph that shows different text in two places reads right in
// both. A mark the shaper moved onto its letter is drawn on the baseline by a
// glyph added to the embedded face, its outline moved by the shaper's offset:
// readers that group glyphs into lines by where they stand keep it with its
// letter.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace halvern::reports {

enum class Weight { regular, bold };

// One glyph on the line; lengths in thousandths of the font size.
struct PlacedGlyph {
    std::uint32_t glyph = 0;  // the face's glyph number
    // What the file draws it by: this glyph, moved by the shaper's offset,
    // with this advance, showing this text.
    std::uint32_t code = 0;
    double advance = 0;
    // Where its origin stands from the pen, on the baseline: a mark of
    // right-to-left text stands a unit before its letter's left edge (its
    // outline a unit further right), so a reader that sorts by position
    // puts it beside its letter, not between two.
    double shift = 0;
    // Its text with a mark of direction beside it, for a reader that orders
    // by position (drawn as its ActualText); empty for none.
    std::u32string actual_text;
};

// Glyphs of one face and one embedding level, in the order they stand from
// left to right (glyphs of no advance where their shift puts them); a
// right-to-left run is drawn from its last glyph to its first.
struct GlyphRun {
    std::size_t face = 0;
    std::vector<PlacedGlyph> glyphs;
    std::size_t start = 0;  // where its text starts in the line, as typed
    bool right_to_left = false;
    // The right-to-left stretch of the line it belongs to (with the digits or
    // Latin words the stretch embeds), numbered in the line; none otherwise.
    std::optional<std::size_t> stretch;
};

struct SetLine {
    std::vector<GlyphRun> runs;  // left to right
};

// What the file says about a face it embeds.
// A text as UTF-16BE in hex digits, as ToUnicode maps and ActualText spell it.
std::string utf16_hex(const std::u32string& text);

struct EmbeddedFace {
    std::string name;                    // "ABCDEF+LiberationSans-Bold"
    std::vector<std::uint8_t> program;   // the TrueType file with only the drawn glyphs
    std::vector<std::uint32_t> code_glyph;  // each code's glyph number in the program (the CIDToGIDMap)
    std::map<std::uint32_t, double> widths;  // each code's advance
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
    void close_stretches(SetLine& line);
    std::vector<std::unique_ptr<LoadedFace>> faces_;
};

// Default-ignorable code points (format controls, joiners, variation
// selectors, the soft hyphen): they steer ordering and joining but draw nothing.
bool is_default_ignorable(std::uint32_t code_point);

}  // namespace halvern::reports
