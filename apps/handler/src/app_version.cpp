// Placeholder translation unit so the shared app library is never empty.
namespace halvern::app {
const char* version() { return HALVERN_VERSION; }
}
