/*
 * Stores the credential store through an install call, and sets the audio host and the engine as
 * fields of the caller's dictation state.
 */
#include "platform_parts.hpp"

#include "commands/credential_store.hpp"
#include "credential_store/secret_service_store.hpp"
#include "dictation/transcription.hpp"
#include "microphone/pulse_audio_host.hpp"

namespace halvern::app {

void install_platform_parts(DictationState& dictation) {
    install_credential_store(platform::secret_service_store());
    dictation.audio = platform::pulse_audio_host();
    dictation.engine = dictation::speech_module_engine();
}

}  // namespace halvern::app
