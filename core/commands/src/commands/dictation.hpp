// Dictation: the speech model's files, recording from the default microphone
// and transcription. Bodies of the commands that dictation.cpp registers.
// Each checks the session under the database lock and lets go of it before
// anything else; a failed check answers the session's own text, unprefixed.
#pragma once

#include <boost/asio/awaitable.hpp>

#include <string>

#include "base/result.hpp"
#include "commands/dictation_state.hpp"
#include "db/app_state.hpp"
#include "dictation/model_files.hpp"
#include "records/dictation.hpp"

namespace halvern::commands {

using records::ModelStatus;
using records::TranscriptResult;

// Where the default model is downloaded from and the checksum it must have:
// the settings dictation_model_url and dictation_model_sha256, else the
// environment's HALVERN_DICTATION_MODEL_URL and HALVERN_DICTATION_MODEL_SHA256,
// else the published model.
dictation::ModelDownload model_download_settings(Database& db);

ModelStatus model_status();

Result<ModelStatus> dictation_model_status(const std::string& token, AppState& state);
Result<ModelStatus> download_dictation_model(const std::string& token, AppState& state);
// The same, trusting the certificate authorities in that file in place of the
// system's (tests).
Result<ModelStatus> download_dictation_model_trusting(const std::string& token, AppState& state,
                                                      const std::string& trusted_ca_file);
Result<ModelStatus> set_dictation_model_path(const std::string& token, const std::string& path, AppState& state);

Status start_dictation(const std::string& token, AppState& state, DictationState& dictation);
Result<TranscriptResult> stop_dictation(const std::string& token, AppState& state, DictationState& dictation);
// stop_dictation on the transcription thread, answered where it was awaited.
boost::asio::awaitable<Result<TranscriptResult>> stop_dictation_in_background(const std::string& token,
                                                                           AppState& state,
                                                                           DictationState& dictation);
Status cancel_dictation(const std::string& token, AppState& state, DictationState& dictation);

}  // namespace halvern::commands
