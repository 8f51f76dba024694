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

}  // namespace

struct LoadedFace {
    const FaceFile* file = nullptr;
    hb_blob_t* blob = nullptr;
    hb_face_t* face = nullptr;
    hb_font_t* font = nullptr;
    unsigned units_per_em = 1000;
    // The codes the file draws this face by: code k is glyph by_code[k].first
    // showing the text by_code[k].second. Code 0 is the missing glyph.
    std::vector<std::pair<std::uint32_t, std::u32string>> by_code{{0, U""}};
    std::map<std::pair<std::uint32_t, std::u32string>, std::uint32_t> codes;

    // The code for a glyph showing a text, new the first time they meet.
    // Codes are two bytes: past the last one a glyph is drawn by a code it
    // already has, which draws right and may read as another occurrence.
    std::uint32_t code(std::uint32_t glyph, const std::u32string& text) {
        auto found = codes.find({glyph, text});
        if (found != codes.end()) return found->second;
        if (by_code.size() > 0xFFFF) {
            auto same_glyph = codes.lower_bound({glyph, U""});
            return same_glyph != codes.end() && same_glyph->first.first == glyph ? same_glyph->second : 0;
        }
        const auto next = static_cast<std::uint32_t>(by_code.size());
        by_code.push_back({glyph, text});
        codes.emplace(std::make_pair(glyph, text), next);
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

// A piece of the line in one face at one embedding level, in logical order.
struct Piece {
    std::size_t start = 0;
    std::size_t length = 0;
    std::size_t face = 0;
    FriBidiLevel level = 0;
};

// A shaped piece, or part of one, as the line orders them.
struct LeveledRun {
    FriBidiLevel level = 0;
    // The right-to-left stretch it belongs to, if any.
    std::size_t stretch = 0;
    bool in_stretch = false;
    // A cluster of several glyphs, only the first of which carries its text.
    bool cluster = false;
    std::u32string cluster_text;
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

    // Levels for the whole line, with L1 (trailing spaces at the paragraph's level).
    std::vector<FriBidiCharType> types(n);
    std::vector<FriBidiBracketType> brackets(n);
    std::vector<FriBidiLevel> levels(n, 0);
    static_assert(sizeof(FriBidiChar) == sizeof(std::uint32_t));
    const auto* chars = reinterpret_cast<const FriBidiChar*>(text.data());
    const auto count = static_cast<FriBidiStrIndex>(n);
    fribidi_get_bidi_types(chars, count, types.data());
    fribidi_get_bracket_types(chars, count, types.data(), brackets.data());
    FriBidiParType direction = FRIBIDI_PAR_ON;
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
    std::vector<std::pair<std::size_t, std::size_t>> stretches;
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
            for (std::size_t c = i; c < end; ++c) stretch_of[c] = stretches.size();
            stretches.push_back({i, end});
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
        // A cluster's text runs to the next cluster in logical order.
        std::set<std::size_t> clusters;
        std::map<std::size_t, unsigned> glyphs_in;
        for (unsigned k = 0; k < glyph_count; ++k) {
            clusters.insert(infos[k].cluster);
            ++glyphs_in[infos[k].cluster];
        }
        auto cluster_text = [&](std::size_t cluster) {
            auto next = clusters.upper_bound(cluster);
            return visible(text, cluster, next == clusters.end() ? piece.start + piece.length : *next);
        };
        // In a cluster of several glyphs (marks reordered, or a letter and
        // its mark composed into one glyph beside another mark) a glyph that
        // is some character's own glyph shows that character; the first
        // glyph in logical order shows the rest.
        std::vector<std::u32string> shows(glyph_count);
        std::vector<std::size_t> first_character(glyph_count);
        std::set<std::size_t> named;
        for (unsigned step = 0; step < glyph_count; ++step) {
            const unsigned k = right_to_left ? glyph_count - 1 - step : step;
            const std::size_t cluster = infos[k].cluster;
            if (!named.insert(cluster).second) continue;
            first_character[k] = cluster;
            if (glyphs_in[cluster] == 1) {
                shows[k] = cluster_text(cluster);
                continue;
            }
            // The cluster's first glyph: share its characters out.
            auto next = clusters.upper_bound(cluster);
            const std::size_t end = next == clusters.end() ? piece.start + piece.length : *next;
            std::vector<bool> taken(end - cluster, false);
            for (unsigned other = 0; other < glyph_count; ++other) {
                if (other == k || infos[other].cluster != cluster) continue;
                for (std::size_t c = cluster; c < end; ++c) {
                    std::uint32_t own = 0;
                    if (taken[c - cluster] || !loaded.has(text[c], &own) || own != infos[other].codepoint) continue;
                    taken[c - cluster] = true;
                    shows[other] = visible(text, c, c + 1);
                    first_character[other] = c;
                    break;
                }
            }
            for (std::size_t c = cluster; c < end; ++c)
                if (!taken[c - cluster] && !is_default_ignorable(text[c])) shows[k].push_back(text[c]);
        }
        const bool in_stretch = stretch_of[piece.start] != undecided;
        LeveledRun current{piece.level, in_stretch ? stretch_of[piece.start] : 0, in_stretch, false, U"", {piece.face, {}}};
        auto close = [&] {
            if (!current.run.glyphs.empty()) shaped.push_back(current);
            current.run.glyphs.clear();
            current.cluster = false;
            current.cluster_text.clear();
        };
        for (unsigned k = 0; k < glyph_count; ++k) {
            // Outside right-to-left text, a cluster of several glyphs is a run
            // of its own, to carry its text for all of them.
            const bool several = !in_stretch && glyphs_in[infos[k].cluster] > 1;
            const bool starts = k == 0 || infos[k - 1].cluster != infos[k].cluster;
            if (starts && (several || current.cluster)) {
                close();
                if (several) {
                    current.cluster = true;
                    current.cluster_text = cluster_text(infos[k].cluster);
                }
            }
            current.run.glyphs.push_back({infos[k].codepoint, loaded.code(infos[k].codepoint, shows[k]), first_character[k],
                                          loaded.thousandths(positions[k].x_advance),
                                          loaded.thousandths(positions[k].x_offset),
                                          loaded.thousandths(positions[k].y_offset)});
        }
        close();
    }
    hb_buffer_destroy(buffer);

    // Pieces were shaped in logical order; the line shows them in visual order.
    reorder(shaped);
    SetLine line;
    for (std::size_t at = 0; at < shaped.size();) {
        const LeveledRun& piece = shaped[at];
        std::size_t end = at + 1;
        if (piece.in_stretch)
            while (end < shaped.size() && shaped[end].in_stretch && shaped[end].stretch == piece.stretch) ++end;
        if (piece.in_stretch) {
            const auto& [from, to] = stretches[piece.stretch];
            line.spans.push_back({line.runs.size(), end - at, visible(text, from, to), true});
        } else if (piece.cluster) {
            line.spans.push_back({line.runs.size(), 1, piece.cluster_text, false});
        }
        for (std::size_t k = at; k < end; ++k) line.runs.push_back(std::move(shaped[k].run));
        at = end;
    }
    return line;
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
std::string subset_tag(const std::string& name, const std::vector<std::pair<std::uint32_t, std::u32string>>& by_code) {
    std::uint64_t hash = 1469598103934665603ull;
    auto mix = [&](std::uint64_t value) {
        hash ^= value;
        hash *= 1099511628211ull;
    };
    for (char c : name) mix(static_cast<unsigned char>(c));
    for (const auto& entry : by_code) mix(entry.first);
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
std::string to_unicode_cmap(const std::vector<std::pair<std::uint32_t, std::u32string>>& by_code) {
    std::vector<std::pair<std::uint32_t, std::string>> entries;
    for (std::uint32_t code = 1; code < by_code.size(); ++code) {
        const std::u32string& text = by_code[code].second;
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

Result<EmbeddedFace> TextSetter::embed(std::size_t index) const {
    const LoadedFace& loaded = *faces_[index];
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    if (!input) return fail(std::string("PDF writer failed to subset ") + loaded.file->path);
    hb_set_t* glyphs = hb_subset_input_glyph_set(input);
    hb_set_add(glyphs, 0);
    for (const auto& entry : loaded.by_code) hb_set_add(glyphs, entry.first);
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
    for (std::uint32_t code = 0; code < loaded.by_code.size(); ++code) {
        const std::uint32_t glyph = loaded.by_code[code].first;
        out.code_glyph.push_back(hb_map_get(mapping, glyph));
        out.code_text.push_back(loaded.by_code[code].second);
        if (code > 0) out.widths[code] = loaded.thousandths(hb_font_get_glyph_h_advance(loaded.font, glyph));
    }
    hb_face_t* subset = hb_subset_plan_execute_or_fail(plan);
    hb_subset_plan_destroy(plan);
    if (!subset) return fail(std::string("PDF writer failed to subset ") + loaded.file->path);
    hb_blob_t* program = hb_face_reference_blob(subset);
    unsigned length = 0;
    const char* bytes = hb_blob_get_data(program, &length);
    out.program.assign(bytes, bytes + length);
    hb_blob_destroy(program);
    hb_face_destroy(subset);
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
