// Dictation: the speech model's files, recording from the default microphone
// and transcription. Bodies of the commands that dictation.cpp registers.
// Each checks the session under the database lock and lets go of it before
// anything else; a failed check answers the session's own text, unprefixed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/result.hpp"
#include "commands/command_table.hpp"
#include "commands/dictation_state.hpp"
#include "commands/shell_handle.hpp"
#include "db/app_state.hpp"
#include "dictation/model_files.hpp"
#include "records/dictation.hpp"
#include "store/sections.hpp"

namespace halvern::commands {

using records::ModelStatus;
using records::TranscriptResult;

// Where the default model is downloaded from and the checksum it must have:
// the settings dictation_model_url and dictation_model_sha256, else the
// environment's HALVERN_DICTATION_MODEL_URL and HALVERN_DICTATION_MODEL_SHA256,
// else the published model. The seconds without a byte before a download is
// given up: dictation_model_stall_seconds or HALVERN_DICTATION_MODEL_STALL_SECONDS,
// 1 to 60, else 60.
dictation::ModelDownload model_download_settings(Database& db);

ModelStatus model_status();

Result<ModelStatus> dictation_model_status(const std::string& token, AppState& state);
// The download's progress, emitted to the page as it goes:
// {"received_bytes": <so far>, "expected_bytes": <the published size>}.
inline constexpr const char* model_download_event = "dictation:model-download";

// One download at a time; a second answers that one is running.
Result<ModelStatus> download_dictation_model(const std::string& token, AppState& state, ShellHandle& shell);
// The same, trusting the certificate authorities in that file in place of the
// system's (tests), and telling `progress` how far it has come.
Result<ModelStatus> download_dictation_model_trusting(const std::string& token, AppState& state,
                                                      const std::string& trusted_ca_file,
                                                      std::function<void(std::uint64_t, std::uint64_t)> progress = {});
// Refuses a file that is no model the engine can load, with the engine's reason.
Result<ModelStatus> set_dictation_model_path(const std::string& token, const std::string& path, AppState& state,
                                             DictationState& dictation);

Status start_dictation(const std::string& token, AppState& state, DictationState& dictation);
Result<TranscriptResult> stop_dictation(const std::string& token, AppState& state, DictationState& dictation);
// stop_dictation as the command runs it: the recording is taken out of its
// slot and its capture ended before the call returns (so a start or cancel
// that follows finds none, and nothing said after Stop is recorded); the
// transcription is the deferred rest.
Result<Deferred<TranscriptResult>> stop_dictation_then_transcribe(const std::string& token, AppState& state,
                                                                   DictationState& dictation);
Status cancel_dictation(const std::string& token, AppState& state, DictationState& dictation);

// The store's models folder (where the models folder is when no environment
// names another): the default model and the pointer to the chosen one.
file_store::StoredSection model_stored_section();

}  // namespace halvern::commands
