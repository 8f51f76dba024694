#include "microphone/pulse_audio_host.hpp"

#include "base/module_loader.hpp"
#include "microphone/pulse_audio_module.hpp"

namespace halvern::platform {

namespace {

// Opens the microphone module when the default device is first asked for;
// a module that cannot be opened is reported as an unreachable sound system.
class PulseAudioHost : public dictation::AudioHost {
public:
    std::unique_ptr<dictation::InputDevice> default_input_device(std::string& why) override {
        auto host = module_entry<decltype(halvern_pulse_audio_host)>(pulse_audio_module, pulse_audio_entry);
        if (!host) {
            why = host.error();
            return nullptr;
        }
        return (*host)()->default_input_device(why);
    }
};

}  // namespace

std::shared_ptr<dictation::AudioHost> pulse_audio_host() { return std::make_shared<PulseAudioHost>(); }

}  // namespace halvern::platform
