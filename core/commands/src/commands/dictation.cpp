// The speech model and recording and transcribing dictation.
#include "commands/dictation.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "commands/access.hpp"
#include "commands/command_areas.hpp"
#include "db/settings.hpp"

namespace halvern::commands {

void register_dictation_commands(CommandTable& t) {
    t.sync("dictation_model_status", record_result("ModelStatus"), dictation_model_status, text("token"), app_state());
    // The transfer takes long: the window runs it elsewhere, and it reports its progress as events.
    t.sync("download_dictation_model", record_result("ModelStatus"), download_dictation_model, text("token"), app_state(), shell_handle()).off_window_thread();
    // The chosen file is loaded to see that it is a model: that takes a moment, elsewhere.
    t.sync("set_dictation_model_path", record_result("ModelStatus"), set_dictation_model_path, text("token"), text("path"), app_state(), dictation_state()).off_window_thread();
    // The sound server may take its few seconds to answer (or not answer at all): the window draws meanwhile.
    t.sync("start_dictation", no_result, start_dictation, text("token"), app_state(), dictation_state()).off_window_thread();
    // The recording leaves its slot and the microphone closes in the caller's turn; transcribing takes seconds and runs on a thread of long work.
    t.sync("stop_dictation", record_result("TranscriptResult"), stop_dictation_then_transcribe, text("token"), app_state(), dictation_state());
    t.sync("cancel_dictation", no_result, cancel_dictation, text("token"), app_state(), dictation_state());
}

namespace {

// The session check every dictation command opens with: the database lock
// only for the check, and the check's own text when it fails.
Result<Access> dictation_session(AppState& state, const std::string& token) {
    return access_session_unprefixed(state, token);
}

std::string setting_or_environment(Database& db, const char* key, const char* variable, const char* fallback) {
    if (auto value = get_app_setting(db, key); value && !value->empty()) return *value;
    if (const char* value = std::getenv(variable); value && *value) return value;
    return fallback;
}

}  // namespace

dictation::ModelDownload model_download_settings(Database& db) {
    dictation::ModelDownload download;
    download.url = setting_or_environment(db, "dictation_model_url", "HALVERN_DICTATION_MODEL_URL",
                                          dictation::default_model_url);
    download.sha256 = setting_or_environment(db, "dictation_model_sha256", "HALVERN_DICTATION_MODEL_SHA256",
                                             dictation::default_model_sha256);
    for (auto& c : download.sha256) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Only ever shorter than the minute a stalled line is given (tests).
    const std::string stall = setting_or_environment(db, "dictation_model_stall_seconds",
                                                     "HALVERN_DICTATION_MODEL_STALL_SECONDS", "");
    if (!stall.empty() && stall.size() <= 2 && std::all_of(stall.begin(), stall.end(), [](char c) { return c >= '0' && c <= '9'; }))
        download.stall_seconds = std::clamp(std::stoi(stall), 1, dictation::model_stall_seconds);
    return download;
}

ModelStatus model_status() {
    auto path = dictation::resolve_model_path();
    auto file = dictation::inspect_model_file(path);
    return ModelStatus{file.present, dictation::path_text(path), file.size_bytes, dictation::expected_model_bytes};
}

Result<ModelStatus> dictation_model_status(const std::string& token, AppState& state) {
    auto access = dictation_session(state, token);
    if (!access) return access.failure();
    return model_status();
}

Result<ModelStatus> download_dictation_model(const std::string& token, AppState& state, ShellHandle& shell) {
    return download_dictation_model_trusting(token, state, {}, [&shell](std::uint64_t received, std::uint64_t expected) {
        shell.emit(model_download_event, json::Object{{"received_bytes", received}, {"expected_bytes", expected}});
    });
}

Result<ModelStatus> download_dictation_model_trusting(const std::string& token, AppState& state,
                                                      const std::string& trusted_ca_file,
                                                      std::function<void(std::uint64_t, std::uint64_t)> progress) {
    dictation::ModelDownload download;
    {
        auto access = dictation_session(state, token);
        if (!access) return access.failure();
        download = model_download_settings(access->db());
    }
    // Off the window's thread two downloads could meet; both would write the one partial file.
    static std::mutex one_download;
    std::unique_lock<std::mutex> running(one_download, std::try_to_lock);
    if (!running.owns_lock()) return fail("The speech model is already being downloaded");
    download.ca_file = trusted_ca_file;
    download.progress = std::move(progress);
    if (auto done = dictation::download_default_model(download); !done) return done.failure();
    return model_status();
}

Result<ModelStatus> set_dictation_model_path(const std::string& token, const std::string& path, AppState& state,
                                             DictationState& dictation) {
    if (auto access = dictation_session(state, token); !access) return access.failure();
    auto chosen = dictation::check_chosen_model_file(path);
    if (!chosen) return chosen.failure();
    // A file the engine cannot load is refused now, with the engine's reason,
    // rather than at the first dictation. Loaded, it stays for that dictation.
    if (dictation.engine) {
        if (auto loaded = dictation::load_speech_model(*chosen, dictation.model, *dictation.engine); !loaded)
            return loaded.failure();
    }
    if (auto recorded = dictation::record_model_choice(*chosen); !recorded) return recorded.failure();
    return model_status();
}

Status start_dictation(const std::string& token, AppState& state, DictationState& dictation) {
    if (auto access = dictation_session(state, token); !access) return access.failure();
    // Before the slot's test, so it wins over "Already recording".
    if (!dictation::inspect_model_file(dictation::resolve_model_path()).present)
        return fail("Speech model not installed");
    auto slot = dictation.recording.lock();
    if (!slot) return slot.failure();
    if (**slot) return fail("Already recording");
    // The slot stays locked until the microphone is capturing or has failed,
    // which the recording bounds to a few seconds.
    auto recording = dictation::start_recording(dictation.audio);
    if (!recording) return recording.failure();
    **slot = std::move(*recording);
    return {};
}

namespace {

// Empties the recording slot, answering what it held.
Result<std::optional<dictation::ActiveRecording>> take_recording(DictationState& dictation) {
    auto slot = dictation.recording.lock();
    if (!slot) return slot.failure();
    return std::exchange(**slot, std::nullopt);
}

}  // namespace

Result<TranscriptResult> stop_dictation(const std::string& token, AppState& state, DictationState& dictation) {
    auto deferred = stop_dictation_then_transcribe(token, state, dictation);
    if (!deferred) return deferred.failure();
    return deferred->rest();
}

Result<Deferred<TranscriptResult>> stop_dictation_then_transcribe(const std::string& token, AppState& state,
                                                                   DictationState& dictation) {
    if (auto access = dictation_session(state, token); !access) return access.failure();
    auto taken = take_recording(dictation);
    if (!taken) return taken.failure();
    if (!*taken) return fail("Not currently recording");
    // The microphone closes in the caller's turn, before the answer: only
    // the transcription waits for its turn, never the capture.
    auto captured = std::make_shared<dictation::CapturedAudio>(dictation::end_capture(std::move(**taken)));
    return Deferred<TranscriptResult>{[captured, &dictation]() -> Result<TranscriptResult> {
        // One transcription at a time: each uses every processor it may.
        static std::mutex one_transcription;
        std::lock_guard<std::mutex> running(one_transcription);
        std::vector<float> samples = dictation::transcription_samples(*captured);
        captured->samples = {};
        auto text = dictation::transcribe(samples, dictation.model, dictation.engine.get());
        if (!text) return text.failure();
        return TranscriptResult{std::move(*text)};
    }};
}

Status cancel_dictation(const std::string& token, AppState& state, DictationState& dictation) {
    if (auto access = dictation_session(state, token); !access) return access.failure();
    auto recording = take_recording(dictation);
    if (!recording) return recording.failure();
    if (*recording) dictation::stop_recording_and_collect(std::move(**recording));
    return {};
}

file_store::StoredSection model_stored_section() {
    file_store::StoredSection section;
    section.name = "speech model files";
    section.kind = "dictation";
    section.folder = "models";
    section.record_folders = false;
    section.own_files = {dictation::default_model_name, dictation::model_pointer_name};
    section.pointer_file = dictation::model_pointer_name;
    return section;
}

}  // namespace halvern::commands
