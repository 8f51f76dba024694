// Records of dictation: the speech model's state and a transcript.
#pragma once

#include <cstdint>
#include <string>

#include "base/json.hpp"

namespace halvern::records {

// Size of the default speech model file.
inline constexpr std::uint64_t default_model_bytes = 147951465;

struct ModelStatus {
    bool present = false;
    std::string path;
    std::uint64_t size_bytes = 0;
    std::uint64_t expected_bytes = default_model_bytes;
};

struct TranscriptResult {
    std::string text;
};

json::Value to_json(const ModelStatus& record);
json::Value to_json(const TranscriptResult& record);

}  // namespace halvern::records
