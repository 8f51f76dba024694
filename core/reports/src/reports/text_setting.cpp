#include "reports/text_setting.hpp"

#include <fribidi.h>
#include <hb-ot.h>
#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include <unistd.h>

#include "base/text.hpp"

namespace halvern::reports {

namespace {

// Liberation Sans has Helvetica's metrics, so every line sits and runs as
// long as it would in Helvetica; DejaVu Sans carries most of what it lacks
// (Arabic among it), and Symbola the symbols and emoji beyond both.
struct FaceFile {
    const char* path;
    // PDF font flags: symbolic for a face of symbols, else a text face.
    bool symbolic;
};
constexpr std::array<FaceFile, 5> face_files{{
    {"/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", false},
    {"/usr/share/fonts/truetype/liberation2/LiberationSans-Bold.ttf", false},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", false},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", false},
    {"/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf", true},
}};
constexpr std::array<std::size_t, 3> regular_chain{0, 2, 4};
constexpr std::array<std::size_t, 3> bold_chain{1, 3, 4};

// Printed for a character no face has (a Chinese letter, say): a visible
// mark, never another letter.
constexpr std::uint32_t replacement_mark = 0xFFFD;

// What one code of a face draws: a glyph, its outline moved by (dx, dy)
// font units when it is a mark set on its letter, with an advance (font
// units) and the text it shows.
struct DrawnCode {
    std::uint32_t glyph = 0;
    hb_position_t dx = 0, dy = 0, advance = 0;
    std::u32string text;
    auto operator<=>(const DrawnCode&) const = default;
};

}  // namespace

struct LoadedFace {
    const FaceFile* file = nullptr;
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    unsigned units_per_em = 1000;
    // The codes the file draws this face by, in the order first drawn.
    // Code 0 is the missing glyph.
    std::vector<DrawnCode> by_code{DrawnCode{}};
    std::map<DrawnCode, std::uint32_t> codes;

    // The code for a glyph drawn so, new the first time it is drawn so.
    // Codes are two bytes: past the last one a glyph is drawn by a code it
    // already has at the same place, which draws right and may read as
    // another occurrence.
    std::uint32_t code(const DrawnCode& drawn) {
        auto found = codes.find(drawn);
        if (found != codes.end()) return found->second;
        if (by_code.size() > 0xFFFF) {
            for (const auto& [other, code] : codes)
                if (other.glyph == drawn.glyph && other.dx == drawn.dx && other.dy == drawn.dy && other.advance == drawn.advance)
                    return code;
            return 0;
        }
        const auto next = static_cast<std::uint32_t>(by_code.size());
        by_code.push_back(drawn);
        codes.emplace(drawn, next);
        return next;
    }

    ~LoadedFace() {
        if (font) hb_font_destroy(font);
        if (face) hb_face_destroy(face);
        if (blob) hb_blob_destroy(blob);
    }
    bool has(std::uint32_t code_point, std::uint32_t* glyph = nullptr) const {
        hb_codepoint_t found = 0;
        const bool present = hb_font_get_nominal_glyph(font, code_point, &found) && found != 0;
        if (glyph) *glyph = found;
        return present;
    }
    double thousandths(hb_position_t units) const { return units * 1000.0 / units_per_em; }
};

bool is_default_ignorable(std::uint32_t c) {
    // Default_Ignorable_Code_Point of the Unicode character database.
    static constexpr std::pair<std::uint32_t, std::uint32_t> ranges[]{
        {0x00AD, 0x00AD}, {0x034F, 0x034F}, {0x061C, 0x061C}, {0x115F, 0x1160}, {0x17B4, 0x17B5},
        {0x180B, 0x180F}, {0x200B, 0x200F}, {0x202A, 0x202E}, {0x2060, 0x206F}, {0x3164, 0x3164},
        {0xFE00, 0xFE0F}, {0xFEFF, 0xFEFF}, {0xFFA0, 0xFFA0}, {0xFFF0, 0xFFF8}, {0x1BCA0, 0x1BCA3},
        {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    for (const auto& [first, last] : ranges)
        if (c >= first && c <= last) return true;
    return false;
}

TextSetter::TextSetter() { faces_.resize(face_files.size()); }
TextSetter::~TextSetter() = default;

std::size_t TextSetter::face_count() const { return faces_.size(); }

bool TextSetter::used(std::size_t index) const { return faces_[index] && faces_[index]->by_code.size() > 1; }

Result<LoadedFace*> TextSetter::face(std::size_t index) {
    if (faces_[index]) return faces_[index].get();
    const FaceFile& file = face_files[index];
    auto loaded = std::make_unique<LoadedFace>();
    loaded->file = &file;
    loaded->blob = ::access(file.path, R_OK) == 0 ? hb_blob_create_from_file_or_fail(file.path) : nullptr;
    if (!loaded->blob)
        return fail(std::string("PDF writer failed to add a font: ") + file.path + " is missing (scripts/setup.sh installs it)");
    loaded->face = hb_face_create(loaded->blob, 0);
    loaded->units_per_em = std::max(1u, hb_face_get_upem(loaded->face));
    loaded->font = hb_font_create(loaded->face);
    hb_font_set_scale(loaded->font, static_cast<int>(loaded->units_per_em), static_cast<int>(loaded->units_per_em));
    if (hb_face_get_glyph_count(loaded->face) == 0)
        return fail(std::string("PDF writer failed to add a font: ") + file.path + " is no font it can read");
    faces_[index] = std::move(loaded);
    return faces_[index].get();
}

namespace {

bool is_mark(std::uint32_t c) {
    const hb_unicode_general_category_t category = hb_unicode_general_category(hb_unicode_funcs_get_default(), c);
    return category == HB_UNICODE_GENERAL_CATEGORY_NON_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_SPACING_MARK ||
           category == HB_UNICODE_GENERAL_CATEGORY_ENCLOSING_MARK;
}

bool is_letter_or_mark(std::uint32_t c) {
    switch (hb_unicode_general_category(hb_unicode_funcs_get_default(), c)) {
    case HB_UNICODE_GENERAL_CATEGORY_LOWERCASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_MODIFIER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_OTHER_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_TITLECASE_LETTER:
    case HB_UNICODE_GENERAL_CATEGORY_UPPERCASE_LETTER:
        return true;
    default:
        return is_mark(c);
    }
}

// A piece of the line in one face at one embedding level, in logical order.
struct Piece {
    std::size_t start = 0;
    std::size_t length = 0;
    std::size_t face = 0;
    FriBidiLevel level = 0;
};

// A shaped piece, as the line orders them.
struct LeveledRun {
    FriBidiLevel level = 0;
    GlyphRun run;
};

// Rule L2 of the bidirectional algorithm on whole pieces: from the highest
// level down to the lowest odd one, every stretch at that level or above is
// reversed.
void reorder(std::vector<LeveledRun>& pieces) {
    if (pieces.empty()) return;
    FriBidiLevel highest = 0, lowest_odd = 255;
    for (const LeveledRun& p : pieces) {
        highest = std::max(highest, p.level);
        if (p.level % 2) lowest_odd = std::min(lowest_odd, p.level);
    }
    for (int level = highest; level >= lowest_odd && level > 0; --level) {
        for (std::size_t at = 0; at < pieces.size();) {
            if (pieces[at].level < level) {
                ++at;
                continue;
            }
            std::size_t end = at;
            while (end < pieces.size() && pieces[end].level >= level) ++end;
            std::reverse(pieces.begin() + static_cast<std::ptrdiff_t>(at), pieces.begin() + static_cast<std::ptrdiff_t>(end));
            at = end;
        }
    }
}

// Spaces and punctuation between right-to-left words: they belong to the
// words' run rather than to a face of their own.
bool is_neutral(FriBidiCharType type) {
    return type == FRIBIDI_TYPE_WS || type == FRIBIDI_TYPE_ON || type == FRIBIDI_TYPE_CS ||
           type == FRIBIDI_TYPE_ES || type == FRIBIDI_TYPE_ET;
}

std::u32string visible(const std::vector<std::uint32_t>& text, std::size_t from, std::size_t to) {
    std::u32string out;
    for (std::size_t c = from; c < to && c < text.size(); ++c)
        if (!is_default_ignorable(text[c])) out.push_back(text[c]);
    return out;
}

}  // namespace

Result<SetLine> TextSetter::set_line(Weight weight, std::string_view utf8) {
    const auto& chain = weight == Weight::bold ? bold_chain : regular_chain;
    std::vector<std::uint32_t> text;
    for (std::size_t at = 0; at < utf8.size();) {
        std::uint32_t code_point = replacement_mark;
        const std::size_t length = decode_utf8(utf8, at, code_point);
        at += length == 0 ? 1 : length;
        if (code_point < 0x20 || code_point == 0x7F) code_point = ' ';
        text.push_back(code_point);
    }
    const std::size_t n = text.size();
    if (n == 0) return SetLine{};

    // Levels for the whole line, with L1 (trailing spaces at the paragraph's
    // level). Every line is a left-to-right paragraph, as the page's fields
    // show every value: a line that begins with a right-to-left name keeps
    // its number before the name and its Latin words after it, as typed,
    // instead of taking its direction from its first letter.
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    std::vector<FriBidiLevel> levels(n, 0);
    static_assert(sizeof(FriBidiChar) == sizeof(std::uint32_t));
    const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
    const auto count = static_cast<FriBidiStrIndex>(n);
    fribidi_get_bidi_types(chars, count, types.data());
    fribidi_get_bracket_types(chars, count, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_LTR;
    if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), count, &direction, levels.data()) == 0 ||
        fribidi_reorder_line(0, types.data(), count, 0, direction, levels.data(), nullptr, nullptr) == 0)
        std::fill(levels.begin(), levels.end(), 0);

    // Each character's face: the first of the weight's faces that has it; a
    // mark stays with its letter's face when that has the mark too, and so
    // does a space or punctuation inside right-to-left text; an invisible
    // one goes with its neighbours, so it never splits a piece.
    constexpr std::size_t undecided = static_cast<std::size_t>(-1);
    std::vector<std::size_t> face_of(n, undecided);
    for (std::size_t i = 0; i < n; ++i) {
        if (is_default_ignorable(text[i])) continue;
        const bool stays = is_mark(text[i]) || (levels[i] % 2 != 0 && is_neutral(types[i]));
        if (stays && i > 0 && face_of[i - 1] != undecided && faces_[face_of[i - 1]]->has(text[i])) {
            face_of[i] = face_of[i - 1];
            continue;
        }
        for (std::size_t index : chain) {
            auto loaded = face(index);
            if (!loaded) return loaded.failure();
            if ((*loaded)->has(text[i])) {
                face_of[i] = index;
                break;
            }
        }
        if (face_of[i] != undecided) continue;
        text[i] = replacement_mark;
        face_of[i] = chain[0];
        for (std::size_t index : chain)
            if (faces_[index]->has(replacement_mark)) {
                face_of[i] = index;
                break;
            }
    }
    std::size_t first_drawn = 0;
    while (first_drawn < n && face_of[first_drawn] == undecided) ++first_drawn;
    if (first_drawn == n) return SetLine{};
    for (std::size_t i = 0; i < n; ++i) {
        if (face_of[i] != undecided) continue;
        const std::size_t from = i < first_drawn ? first_drawn : i - 1;
        face_of[i] = face_of[from];
        levels[i] = levels[from];
    }

    // The right-to-left stretches: the longest spans above the line's
    // lowest level that hold something right to left. The bidirectional
    // order only ever moves text inside one of them.
    std::size_t stretches = 0;
    std::vector<std::size_t> stretch_of(n, undecided);
    for (std::size_t i = 0; i < n;) {
        if (levels[i] == 0) {
            ++i;
            continue;
        }
        std::size_t end = i;
        bool right_to_left = false;
        while (end < n && levels[end] > 0) right_to_left |= levels[end++] % 2 != 0;
        if (right_to_left) {
            std::fill(stretch_of.begin() + static_cast<std::ptrdiff_t>(i), stretch_of.begin() + static_cast<std::ptrdiff_t>(end), stretches++);
        }
        i = end;
    }

    std::vector<Piece> pieces;
    for (std::size_t i = 0; i < n; ++i) {
        if (!pieces.empty() && pieces.back().face == face_of[i] && pieces.back().level == levels[i] &&
            stretch_of[pieces.back().start] == stretch_of[i]) {
            ++pieces.back().length;
            continue;
        }
        pieces.push_back({i, 1, face_of[i], levels[i]});
    }

    std::vector<LeveledRun> shaped;
    hb_buffer_t* buffer = hb_buffer_create();
    for (const Piece& piece : pieces) {
        LoadedFace& loaded = *faces_[piece.face];
        hb_buffer_clear_contents(buffer);
        // The whole line is the context, so letters join across a change of face.
        hb_buffer_add_utf32(buffer, text.data(), static_cast<int>(n), static_cast<unsigned>(piece.start),
                            static_cast<int>(piece.length));
        const bool right_to_left = piece.level % 2 != 0;
        hb_buffer_set_direction(buffer, right_to_left ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
        hb_buffer_guess_segment_properties(buffer);
        // Marks keep clusters of their own, so each glyph can be given the
        // characters it shows.
        hb_buffer_set_cluster_level(buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
        hb_buffer_set_flags(buffer, static_cast<hb_buffer_flags_t>(
                                        HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES |
                                        (piece.start == 0 ? HB_BUFFER_FLAG_BOT : 0) |
                                        (piece.start + piece.length == n ? HB_BUFFER_FLAG_EOT : 0)));
        // Left-to-right text keeps each glyph's own advance, as Helvetica
        // would set it; right-to-left scripts get their fonts' whole shaping.
        static const hb_feature_t plain[]{{HB_TAG('k', 'e', 'r', 'n'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END},
                                          {HB_TAG('l', 'i', 'g', 'a'), 0, HB_FEATURE_GLOBAL_START, HB_FEATURE_GLOBAL_END}};
        hb_shape(loaded.font, buffer, right_to_left ? nullptr : plain, right_to_left ? 0 : 2);

        unsigned glyph_count = 0;
        const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &glyph_count);
        const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer, &glyph_count);
        // A cluster's characters run to the next cluster in logical order.
        // Each of its glyphs that is a character's own glyph stands for that
        // character (a mark the shaper moved into a letter's cluster); the
        // letters left go to the first other glyph (a ligature, a
        // precomposed letter), and the marks left to a mark glyph of the
        // cluster when there is one, so no glyph that a reader turns round
        // with its right-to-left neighbours holds a letter and a mark.
        // The glyphs of each cluster, found in one pass: a cluster is where
        // its characters start in the piece, and its glyphs are counted
        // into place by it (in the order the shaper gave them).
        auto offset_of = [&](unsigned k) -> std::size_t {
            const std::size_t cluster = infos[k].cluster;
            return cluster >= piece.start && cluster < piece.start + piece.length ? cluster - piece.start : 0;
        };
        std::vector<unsigned> cluster_start(piece.length + 1, 0);
        for (unsigned k = 0; k < glyph_count; ++k) ++cluster_start[offset_of(k) + 1];
        for (std::size_t c = 0; c < piece.length; ++c) cluster_start[c + 1] += cluster_start[c];
        std::vector<unsigned> by_cluster(glyph_count);
        {
            std::vector<unsigned> filled(cluster_start.begin(), cluster_start.end() - 1);
            for (unsigned k = 0; k < glyph_count; ++k) by_cluster[filled[offset_of(k)]++] = k;
        }
        std::vector<std::size_t> clusters;  // where each cluster starts in the piece, in logical order
        for (std::size_t c = 0; c < piece.length; ++c)
            if (cluster_start[c + 1] > cluster_start[c]) clusters.push_back(c);
        std::vector<std::u32string> shows(glyph_count);
        for (std::size_t at = 0; at < clusters.size(); ++at) {
            const std::size_t from = clusters[at], to = at + 1 < clusters.size() ? clusters[at + 1] : piece.length;
            std::u32string left = visible(text, piece.start + from, piece.start + to);
            const std::vector<unsigned> members(by_cluster.begin() + cluster_start[from], by_cluster.begin() + cluster_start[from + 1]);
            std::vector<unsigned> unmatched;
            for (unsigned k : members) {
                auto own = std::find_if(left.begin(), left.end(), [&](char32_t c) {
                    std::uint32_t glyph = 0;
                    return loaded.has(c, &glyph) && glyph == infos[k].codepoint;
                });
                if (own == left.end()) {
                    unmatched.push_back(k);
                    continue;
                }
                shows[k] = std::u32string(1, *own);
                left.erase(own);
            }
            const unsigned letter_glyph = unmatched.empty() ? members.front() : unmatched.front();
            std::u32string marks;
            for (char32_t c : left) (is_mark(c) ? marks : shows[letter_glyph]).push_back(c);
            auto all_marks = [&](unsigned k) {
                return !shows[k].empty() && std::all_of(shows[k].begin(), shows[k].end(), [](char32_t c) { return is_mark(c); });
            };
            auto mark_glyph = std::find_if(members.begin(), members.end(), all_marks);
            shows[mark_glyph == members.end() ? letter_glyph : *mark_glyph] += marks;
        }
        std::uint32_t blank = 0;
        const bool has_blank = loaded.has(' ', &blank);
        LeveledRun current{piece.level, {piece.face, {}, piece.start, right_to_left, std::nullopt}};
        if (stretch_of[piece.start] != undecided) current.run.stretch = stretch_of[piece.start];
        auto place = [&](std::uint32_t glyph, hb_position_t advance, hb_position_t dx, hb_position_t dy, std::u32string shown) {
            // A right-to-left mark stands a unit before its letter's left
            // edge; its outline stays where the shaper put it.
            const hb_position_t nudge = right_to_left && advance == 0 ? 1 : 0;
            const std::uint32_t code = loaded.code({glyph, dx + nudge, dy, advance, std::move(shown)});
            current.run.glyphs.push_back({glyph, code, loaded.thousandths(advance), -loaded.thousandths(nudge), {}});
        };
        for (unsigned k = 0; k < glyph_count; ++k) {
            std::u32string shown = shows[k];
            // A right-to-left letter drawn with its marks in one glyph (a
            // precomposed vav with holam, say) keeps the letter; its marks go
            // on a blank glyph of no width after it, as a separate mark would.
            auto first_mark = std::find_if(shown.begin(), shown.end(), [](char32_t c) { return is_mark(c); });
            if (right_to_left && has_blank && first_mark != shown.begin() && first_mark != shown.end()) {
                place(blank, 0, 0, 0, std::u32string(first_mark, shown.end()));
                shown.erase(first_mark, shown.end());
            }
            place(infos[k].codepoint, positions[k].x_advance, positions[k].x_offset, positions[k].y_offset, std::move(shown));
        }
        if (!current.run.glyphs.empty()) shaped.push_back(std::move(current));
    }
    hb_buffer_destroy(buffer);

    // Pieces were shaped in logical order; the line shows them in visual order.
    reorder(shaped);
    SetLine line;
    for (LeveledRun& piece : shaped) line.runs.push_back(std::move(piece.run));
    close_stretches(line);
    return line;
}

// Two readers, two ways of reading a right-to-left stretch of a line back.
// MuPDF takes the text in the order it is drawn, and so reads every stretch
// as typed. pdftotext sorts the line's text by where it stands and turns
// round each part that runs from a right-to-left letter to the next
// left-to-right letter or digit: a mark on the stretch's last letter stands
// first by position (a unit before its letter) and, being no letter, is read
// before the stretch; and the spaces and punctuation after the stretch are
// taken into it and read before it. Only a character of a direction starts or
// ends such a part, and pdftotext gives back every character it orders by, so
// it reads these lines as typed only with a mark in its text. The marks go
// where only such a reader looks: in a glyph's ActualText (which MuPDF does
// not read), in place of the glyph's own text.
// - a mark on the last letter of a stretch's last right-to-left word reads
//   as a right-to-left mark and the mark, so the part turned round begins
//   there;
// - when the line goes on after a stretch, the stretch's rightmost glyph
//   reads as its text and a left-to-right mark, so the part ends there.
void TextSetter::close_stretches(SetLine& line) {
    auto shown = [&](const GlyphRun& run, const PlacedGlyph& glyph) -> const std::u32string& {
        return faces_[run.face]->by_code[glyph.code].text;
    };
    auto first_shown = [&](const GlyphRun& run, const PlacedGlyph& glyph) -> char32_t {
        const std::u32string& text = shown(run, glyph);
        return text.empty() ? U' ' : text.front();
    };
    // The stretches a right-to-left letter has been drawn in so far, from the left.
    std::set<std::size_t> lettered;
    for (GlyphRun& run : line.runs) {
        if (!run.right_to_left || !run.stretch) continue;
        for (std::size_t k = 0; k < run.glyphs.size(); ++k) {
            // A mark with no letter or mark left of it is on a word's last
            // letter; one with a right-to-left letter further left is inside
            // the part.
            const char32_t c = first_shown(run, run.glyphs[k]);
            if (is_mark(c) && (k == 0 || !is_letter_or_mark(first_shown(run, run.glyphs[k - 1]))) && !lettered.count(*run.stretch))
                run.glyphs[k].actual_text = U"\u200F" + shown(run, run.glyphs[k]);
            if (is_letter_or_mark(c) && !is_mark(c)) lettered.insert(*run.stretch);
        }
    }
    for (std::size_t at = 0; at < line.runs.size();) {
        std::size_t end = at + 1;
        if (!line.runs[at].stretch) {
            at = end;
            continue;
        }
        while (end < line.runs.size() && line.runs[end].stretch == line.runs[at].stretch) ++end;
        // A right-to-left run is drawn from its last glyph to its first.
        GlyphRun& rightmost = line.runs[end - 1];
        if (rightmost.right_to_left && end < line.runs.size() && !rightmost.glyphs.empty()) {
            PlacedGlyph& edge = rightmost.glyphs.back();
            if (edge.actual_text.empty()) edge.actual_text = shown(rightmost, edge);
            edge.actual_text += U'\u200E';
        }
        at = end;
    }
}

namespace {

// A face's table, read big-endian.
struct Table {
    hb_blob_t* blob;
    const unsigned char* data;
    unsigned length;
    Table(hb_face_t* face, hb_tag_t tag) : blob(hb_face_reference_table(face, tag)) {
        data = reinterpret_cast<const unsigned char*>(hb_blob_get_data(blob, &length));
    }
    ~Table() { hb_blob_destroy(blob); }
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;
    std::uint32_t u16(unsigned at) const { return at + 2 <= length ? (data[at] << 8) | data[at + 1] : 0; }
    int s16(unsigned at) const { return static_cast<std::int16_t>(static_cast<std::uint16_t>(u16(at))); }
    std::int32_t s32(unsigned at) const {
        return static_cast<std::int32_t>((std::uint32_t{u16(at)} << 16) | u16(at + 2));
    }
};

std::string postscript_name(hb_face_t* face, const char* path) {
    char name[128];
    unsigned size = sizeof name;
    if (hb_ot_name_get_utf8(face, HB_OT_NAME_ID_POSTSCRIPT_NAME, HB_LANGUAGE_INVALID, &size, name) > 0 && size > 0)
        return std::string(name, size);
    std::string stem = path;
    stem = stem.substr(stem.rfind('/') + 1);
    return stem.substr(0, stem.rfind('.'));
}

// Six capitals that change with the glyphs kept, as a subset's name carries.
std::string subset_tag(const std::string& name, const std::vector<DrawnCode>& by_code) {
    std::uint64_t hash = 1469598103934665603ull;
    auto mix = [&](std::uint64_t value) {
        hash ^= value;
        hash *= 1099511628211ull;
    };
    for (char c : name) mix(static_cast<unsigned char>(c));
    for (const DrawnCode& entry : by_code) mix(entry.glyph);
    std::string tag;
    for (int k = 0; k < 6; ++k, hash /= 26) tag.push_back(static_cast<char>('A' + hash % 26));
    return tag;
}

void append_hex16(std::string& out, std::uint32_t unit) {
    char hex[5];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(unit & 0xFFFF));
    out += hex;
}

}  // namespace

std::string utf16_hex(const std::u32string& text) {
    std::string out;
    for (std::uint32_t c : text) {
        if (c >= 0x10000) {
            append_hex16(out, 0xD800 + ((c - 0x10000) >> 10));
            append_hex16(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            append_hex16(out, c);
        }
    }
    return out;
}

namespace {

// Each code's text; a code that shows nothing (a further glyph of a
// cluster) has no entry.
std::string to_unicode_cmap(const std::vector<DrawnCode>& by_code) {
    std::vector<std::pair<std::uint32_t, std::string>> entries;
    for (std::uint32_t code = 1; code < by_code.size(); ++code) {
        const std::u32string& text = by_code[code].text;
        if (text.empty()) continue;
        entries.push_back({code, utf16_hex(text)});
    }
    std::string cmap =
        "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
        "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
        "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
        "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
    // At most a hundred entries a block.
    for (std::size_t at = 0; at < entries.size(); at += 100) {
        const std::size_t end = std::min(entries.size(), at + 100);
        cmap += std::to_string(end - at) + " beginbfchar\n";
        for (std::size_t k = at; k < end; ++k) {
            cmap += "<";
            append_hex16(cmap, entries[k].first);
            cmap += "> <" + entries[k].second + ">\n";
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return cmap;
}

}  // namespace

// A glyph drawn away from its own origin (a mark set on its letter) or
// without its advance, by its number in the subset and its offset in font
// units.
struct MovedGlyph {
    std::uint32_t glyph = 0;
    hb_position_t dx = 0, dy = 0;
    auto operator<=>(const MovedGlyph&) const = default;
};

void put16(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t value) {
    out[at] = static_cast<std::uint8_t>(value >> 8 & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(value & 0xFF);
}

void append16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8 & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

void append32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    append16(out, value >> 16);
    append16(out, value & 0xFFFF);
}

std::vector<std::uint8_t> bytes_of(const Table& table) { return {table.data, table.data + table.length}; }

// The subset with each moved glyph added after its own glyphs (numbered from
// its glyph count on): a composite glyph of one component, the glyph moved
// by its offset, with no advance of its own, since the pen does not move for
// a mark. glyf, loca (in long offsets), hmtx, hhea and maxp are written anew,
// every other table is kept as it is. Empty when a table is missing or bad.
std::vector<std::uint8_t> with_moved_glyphs(hb_face_t* subset, const std::vector<MovedGlyph>& moved) {
    const Table head(subset, HB_TAG('h', 'e', 'a', 'd')), hhea(subset, HB_TAG('h', 'h', 'e', 'a')),
        maxp(subset, HB_TAG('m', 'a', 'x', 'p')), loca(subset, HB_TAG('l', 'o', 'c', 'a')),
        glyf(subset, HB_TAG('g', 'l', 'y', 'f')), hmtx(subset, HB_TAG('h', 'm', 't', 'x'));
    if (head.length < 54 || hhea.length < 36 || maxp.length < 6) return {};
    const unsigned count = maxp.u16(4);
    const bool long_offsets = head.s16(50) == 1;
    const unsigned metric_count = hhea.u16(34);
    if (metric_count == 0 || metric_count > count || hmtx.length < 4 * metric_count + 2 * (count - metric_count) ||
        loca.length < (long_offsets ? 4u : 2u) * (count + 1))
        return {};
    auto glyph_range = [&](unsigned id) -> std::pair<std::uint32_t, std::uint32_t> {
        if (long_offsets)
            return {static_cast<std::uint32_t>(loca.s32(4 * id)), static_cast<std::uint32_t>(loca.s32(4 * id + 4))};
        return {2 * loca.u16(2 * id), 2 * loca.u16(2 * id + 2)};
    };
    auto bearing = [&](unsigned id) {
        return id < metric_count ? hmtx.s16(4 * id + 2) : hmtx.s16(4 * metric_count + 2 * (id - metric_count));
    };

    std::vector<std::uint8_t> glyphs, offsets, metrics;
    for (unsigned id = 0; id < count; ++id) {
        const auto [start, end] = glyph_range(id);
        if (start > end || end > glyf.length) return {};
        append32(offsets, static_cast<std::uint32_t>(glyphs.size()));
        glyphs.insert(glyphs.end(), glyf.data + start, glyf.data + end);
        if (glyphs.size() % 2) glyphs.push_back(0);
        append16(metrics, hmtx.u16(4 * std::min(id, metric_count - 1)));
        append16(metrics, static_cast<std::uint16_t>(bearing(id)));
    }
    for (const MovedGlyph& m : moved) {
        append32(offsets, static_cast<std::uint32_t>(glyphs.size()));
        const auto [start, end] = glyph_range(m.glyph);
        append16(metrics, 0);
        append16(metrics, static_cast<std::uint16_t>(bearing(m.glyph) + m.dx));
        if (m.glyph >= count || end - start < 10) continue;  // a glyph without outline moves nothing
        auto moved16 = [](int value, hb_position_t by) { return static_cast<std::uint16_t>(value + by); };
        append16(glyphs, 0xFFFF);  // a composite glyph
        append16(glyphs, moved16(glyf.s16(start + 2), m.dx));
        append16(glyphs, moved16(glyf.s16(start + 4), m.dy));
        append16(glyphs, moved16(glyf.s16(start + 6), m.dx));
        append16(glyphs, moved16(glyf.s16(start + 8), m.dy));
        // One component, its offset as words of x and y.
        constexpr std::uint32_t args_are_words = 0x0001, args_are_xy_values = 0x0002;
        append16(glyphs, args_are_words | args_are_xy_values);
        append16(glyphs, m.glyph);
        append16(glyphs, static_cast<std::uint16_t>(m.dx));
        append16(glyphs, static_cast<std::uint16_t>(m.dy));
    }
    append32(offsets, static_cast<std::uint32_t>(glyphs.size()));
    const auto total = static_cast<std::uint32_t>(count + moved.size());

    std::vector<std::uint8_t> new_head = bytes_of(head), new_hhea = bytes_of(hhea), new_maxp = bytes_of(maxp);
    put16(new_head, 50, 1);  // long loca offsets
    put16(new_hhea, 34, total);
    put16(new_maxp, 4, total);
    // A moved glyph is one component deeper than the glyph it moves, with
    // as many points and contours.
    if (!moved.empty() && new_maxp.size() >= 32) {
        put16(new_maxp, 10, std::max(maxp.u16(10), maxp.u16(6)));
        put16(new_maxp, 12, std::max(maxp.u16(12), maxp.u16(8)));
        put16(new_maxp, 28, std::max(1u, maxp.u16(28)));
        put16(new_maxp, 30, maxp.u16(30) + 1);
    }

    const std::map<hb_tag_t, std::vector<std::uint8_t>*> rewritten{
        {HB_TAG('g', 'l', 'y', 'f'), &glyphs}, {HB_TAG('l', 'o', 'c', 'a'), &offsets}, {HB_TAG('h', 'm', 't', 'x'), &metrics},
        {HB_TAG('h', 'e', 'a', 'd'), &new_head}, {HB_TAG('h', 'h', 'e', 'a'), &new_hhea}, {HB_TAG('m', 'a', 'x', 'p'), &new_maxp}};
    hb_face_t* builder = hb_face_builder_create();
    std::array<hb_tag_t, 64> tags{};
    unsigned tag_count = tags.size();
    hb_face_get_table_tags(subset, 0, &tag_count, tags.data());
    for (unsigned k = 0; k < tag_count; ++k) {
        auto found = rewritten.find(tags[k]);
        hb_blob_t* blob = found == rewritten.end()
                              ? hb_face_reference_table(subset, tags[k])
                              : hb_blob_create(reinterpret_cast<const char*>(found->second->data()),
                                               static_cast<unsigned>(found->second->size()), HB_MEMORY_MODE_READONLY,
                                               nullptr, nullptr);
        hb_face_builder_add_table(builder, tags[k], blob);
        hb_blob_destroy(blob);
    }
    hb_blob_t* file = hb_face_reference_blob(builder);
    unsigned length = 0;
    const char* data = hb_blob_get_data(file, &length);
    std::vector<std::uint8_t> out(data, data + length);
    hb_blob_destroy(file);
    hb_face_destroy(builder);
    return out;
}

Result<EmbeddedFace> TextSetter::embed(std::size_t index) const {
    const LoadedFace& loaded = *faces_[index];
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (!input) return fail(std::string("PDF writer failed to subset ") + loaded.file->path);
    hb_set_t* glyphs = hb_subset_input_glyph_set(input);
    hb_set_add(glyphs, 0);
    for (const DrawnCode& entry : loaded.by_code) hb_set_add(glyphs, entry.glyph);
    // Hinting tunes outlines to a screen's pixels, which PDF viewers and
    // printers do without; shaping tables served only the shaping done here.
    hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING);
    hb_set_t* dropped = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (hb_tag_t tag : {HB_TAG('G', 'S', 'U', 'B'), HB_TAG('G', 'P', 'O', 'S'), HB_TAG('G', 'D', 'E', 'F'),
                         HB_TAG('k', 'e', 'r', 'n'), HB_TAG('h', 'd', 'm', 'x'), HB_TAG('V', 'D', 'M', 'X'),
                         HB_TAG('L', 'T', 'S', 'H'), HB_TAG('g', 'a', 's', 'p'), HB_TAG('F', 'F', 'T', 'M'),
                         HB_TAG('P', 'f', 'E', 'd'), HB_TAG('T', 'e', 'X', ' '), HB_TAG('M', 'A', 'T', 'H')})
        hb_set_add(dropped, tag);
    hb_subset_plan_t* plan = hb_subset_plan_create_or_fail(loaded.face, input);
    hb_subset_input_destroy(input);
    if (!plan) return fail(std::string("PDF writer failed to subset ") + loaded.file->path);
    EmbeddedFace out;
    const hb_map_t* mapping = hb_subset_plan_old_to_new_glyph_mapping(plan);
    // A code whose glyph the shaper moved, or that is drawn without the
    // advance its glyph has (a blank that carries a mark's text or a mark of
    // direction), draws a glyph of its own, added after the subset's with no
    // advance: a reader that takes a glyph's advance from the face (MuPDF)
    // then finds the next glyph where it expects it, not a line break away.
    std::vector<MovedGlyph> moved;
    std::map<MovedGlyph, std::uint32_t> moved_number;
    const unsigned subset_count = hb_map_get_population(mapping);
    for (std::uint32_t code = 0; code < loaded.by_code.size(); ++code) {
        const DrawnCode& drawn = loaded.by_code[code];
        std::uint32_t glyph = hb_map_get(mapping, drawn.glyph);
        const bool loses_advance = code > 0 && drawn.advance == 0 && hb_font_get_glyph_h_advance(loaded.font, drawn.glyph) != 0;
        if (drawn.dx != 0 || drawn.dy != 0 || loses_advance) {
            const MovedGlyph m{glyph, drawn.dx, drawn.dy};
            auto [at, added] = moved_number.emplace(m, static_cast<std::uint32_t>(subset_count + moved.size()));
            if (added) moved.push_back(m);
            glyph = at->second;
        }
        out.code_glyph.push_back(glyph);
        if (code > 0) out.widths[code] = loaded.thousandths(drawn.advance);
    }
    hb_face_t* subset = hb_subset_plan_execute_or_fail(plan);
    hb_subset_plan_destroy(plan);
    if (!subset) return fail(std::string("PDF writer failed to subset ") + loaded.file->path);
    hb_blob_t* program = hb_face_reference_blob(subset);
    hb_face_destroy(subset);
    unsigned length = 0;
    const char* bytes = hb_blob_get_data(program, &length);
    out.program.assign(bytes, bytes + length);
    if (!moved.empty() && !out.program.empty()) {
        hb_face_t* written = hb_face_create(program, 0);
        if (hb_face_get_glyph_count(written) != subset_count) out.program.clear();
        else out.program = with_moved_glyphs(written, moved);
        hb_face_destroy(written);
    }
    hb_blob_destroy(program);
    if (out.program.empty()) return fail(std::string("PDF writer failed to subset ") + loaded.file->path);

    const std::string name = postscript_name(loaded.face, loaded.file->path);
    out.name = subset_tag(name, loaded.by_code) + "+" + name;
    out.to_unicode = to_unicode_cmap(loaded.by_code);

    const Table head(loaded.face, HB_TAG('h', 'e', 'a', 'd'));
    const Table hhea(loaded.face, HB_TAG('h', 'h', 'e', 'a'));
    const Table os2(loaded.face, HB_TAG('O', 'S', '/', '2'));
    const Table post(loaded.face, HB_TAG('p', 'o', 's', 't'));
    auto scaled = [&](int units) { return static_cast<int>(std::lround(loaded.thousandths(units))); };
    out.bbox = {scaled(head.s16(36)), scaled(head.s16(38)), scaled(head.s16(40)), scaled(head.s16(42))};
    out.ascent = scaled(hhea.s16(4));
    out.descent = scaled(hhea.s16(6));
    out.cap_height = os2.u16(0) >= 2 && os2.length >= 90 ? scaled(os2.s16(88)) : out.ascent;
    out.italic_angle = post.s32(4) / 65536.0;
    const unsigned weight_class = os2.u16(4) ? os2.u16(4) : 400;
    const bool bold = (head.u16(44) & 1) || weight_class >= 600;
    const bool italic = (head.u16(44) & 2) || (os2.u16(62) & 1) || out.italic_angle != 0;
    // The usual estimate of the vertical stems' width from the weight class.
    out.stem_v = static_cast<int>(std::lround(50 + (weight_class / 65.0) * (weight_class / 65.0)));
    out.flags = (post.s32(12) != 0 ? 1 : 0) | (loaded.file->symbolic ? 4 : 32) | (italic ? 64 : 0) | (bold ? 1 << 18 : 0);
    return out;
}

}  // namespace halvern::reports
