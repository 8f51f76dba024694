/*
 * Converts the identity file between JSON text and records, and moves that text to and from the
 * disk under strict rules, because it holds a private key. Reading opens the entry once, judges it
 * through the open descriptor, and only then takes bytes from it. Writing fills a temporary file
 * and puts it in place with a rename as the last step that can fail. The text functions touch no
 * files and the disk functions know nothing of JSON, so a caller combines them.
 */
#include "link/identity_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/text.hpp"
#include "link/wire_json.hpp"

namespace halvern::link {

namespace {

using wire::Read;

Read<DeviceKey> read_device_key(json::Reader& reader) {
    static constexpr wire::Member members[] = {{"publicJwk"}, {"privateJwk"}};
    DeviceKey key;
    // The index is the member's position in `members`, so reordering that table means reordering
    // these branches too.
    auto read = wire::read_record(reader, "struct DeviceKey", members, [&](std::size_t index, json::Reader& r) -> Read<void> {
        if (index == 0) {
            auto value = PublicJwk::from_json(r);
            if (!value) return value.failure();
            key.public_jwk = std::move(*value);
        } else {
            auto value = PrivateJwk::from_json(r);
            if (!value) return value.failure();
            key.private_jwk = std::move(*value);
        }
        return {};
    });
    if (!read) return read.failure();
    return key;
}

Read<IdentityFile> read_identity_file(json::Reader& reader) {
    // The Defaulted member may be absent; its branch then does not run and the map stays empty.
    static constexpr wire::Member members[] = {{"deviceKey"}, {"pins", wire::Presence::Defaulted}};
    IdentityFile file;
    auto read =
        wire::read_record(reader, "struct IdentityFile", members, [&](std::size_t index, json::Reader& r) -> Read<void> {
            if (index == 0) {
                auto value = read_device_key(r);
                if (!value) return value.failure();
                file.device_key = std::move(*value);
            } else {
                auto value = records::stored::read_text_map(r);
                if (!value) return value.failure();
                file.pins = std::move(*value);
            }
            return {};
        });
    if (!read) return read.failure();
    return file;
}

std::string os_error(int code) { return std::error_code(code, std::generic_category()).message(); }

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    // A value of -1 means there is nothing to close: either the open failed or the descriptor was
    // taken over, as write_identity_text does before its own close.
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The mode must describe the entry itself (from lstat, or from a descriptor opened without
// following links), or a link would be reported as whatever it points to. Regular files and
// folders are sorted out by the caller beforehand.
std::string not_a_regular_file(const std::filesystem::path& path, mode_t mode) {
    const char* kind = S_ISLNK(mode)                      ? "a symbolic link"
                       : S_ISFIFO(mode)                   ? "a FIFO"
                       : S_ISSOCK(mode)                   ? "a socket"
                       : S_ISCHR(mode) || S_ISBLK(mode) ? "a device"
                                                          : "something else";
    return path.string() + " is " + kind + ", not a regular file";
}

std::string too_large(const std::filesystem::path& path) { return path.string() + " is larger than 1 MiB"; }

}  // namespace

json::Object jwk_object(const std::string& kty, const std::string& crv, const std::string& x, const std::string& y) {
    json::Object o;
    o.append("kty", kty);
    o.append("crv", crv);
    o.append("x", x);
    o.append("y", y);
    return o;
}

Result<IdentityFile> identity_file_from_json(std::string_view text) {
    return wire::read_whole<IdentityFile>(text, read_identity_file);
}

std::string identity_file_text(const IdentityFile& r) {
    const auto& pub = r.device_key.public_jwk;
    const auto& priv = r.device_key.private_jwk;
    json::Object private_key = jwk_object(priv.kty, priv.crv, priv.x, priv.y);
    private_key.append("d", priv.d);
    json::Object device_key;
    device_key.append("publicJwk", jwk_object(pub.kty, pub.crv, pub.x, pub.y));
    device_key.append("privateJwk", std::move(private_key));
    json::Object pins;
    for (const auto& [address, node_id] : r.pins) pins.append(address, node_id);
    json::Object o;
    o.append("deviceKey", std::move(device_key));
    o.append("pins", std::move(pins));
    return json::to_pretty(o);
}

Result<std::string> read_identity_text(const std::filesystem::path& path) {
    // The entry itself is opened and looked at before anything is read: a
    // link is not followed (its target, wherever it is, keeps its mode), and
    // a FIFO opens without waiting for a writer.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0) {
        // Saved at once, because the lstat below may overwrite errno.
        const int code = errno;
        struct stat entry {};
        // The open has already failed; this look at the entry only picks a clearer message. A
        // link, for example, fails to open under O_NOFOLLOW and is named as one. Regular files and
        // folders keep the system's own text, such as a denied permission.
        if (::lstat(path.c_str(), &entry) == 0 && !S_ISREG(entry.st_mode) && !S_ISDIR(entry.st_mode))
            return fail(not_a_regular_file(path, entry.st_mode));
        return fail(os_error(code));
    }
    // The descriptor is examined, not the path, so the checks apply to the very file that is read
    // below even if the path is renamed over meanwhile.
    struct stat info {};
    if (::fstat(file.fd, &info) != 0) return fail(os_error(errno));
    // A folder can be opened read-only without error, so it has to be refused here.
    if (S_ISDIR(info.st_mode)) return fail(os_error(EISDIR));
    if (!S_ISREG(info.st_mode)) return fail(not_a_regular_file(path, info.st_mode));
    if (info.st_uid != ::geteuid()) return fail(path.string() + " belongs to another user");
    // A file of exactly 1,048,576 bytes is accepted. The check also bounds the reserve below.
    if (info.st_size > static_cast<off_t>(max_stored_file_bytes)) return fail(too_large(path));
    // Mode 0644 has group and other bits set and becomes 0600; a file already at 0600 is not
    // touched. This comes after the type, owner and size checks, so a file refused by them keeps
    // its mode.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) (void)::fchmod(file.fd, S_IRUSR | S_IWUSR);
    std::string text;
    text.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[8192];
    while (true) {
        ssize_t got = ::read(file.fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(os_error(errno));
        }
        if (got == 0) break;
        // A file that grows while it is read stops at the cap all the same.
        if (text.size() + static_cast<std::size_t>(got) > max_stored_file_bytes) return fail(too_large(path));
        text.append(buffer, static_cast<std::size_t>(got));
    }
    if (!is_valid_utf8(text)) return fail("the file is not UTF-8 text");
    return text;
}

Status write_identity_text(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";
    // For "data/id.json" the template is "data/.id.json.XXXXXX". mkostemp replaces the X's in this
    // same string, so afterwards it holds the real name that the unlink and the rename need.
    std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    Descriptor file{::mkostemp(temporary.data(), O_CLOEXEC)};
    if (file.fd < 0) return fail(os_error(errno));
    // The error code comes in as an argument, evaluated before the unlink can change errno.
    auto give_up = [&](int code) -> Status {
        ::unlink(temporary.c_str());
        return fail(os_error(code));
    };
    if (::fchmod(file.fd, S_IRUSR | S_IWUSR) != 0) return give_up(errno);
    std::size_t written = 0;
    while (written < text.size()) {
        // One call may take only part of the text: if 4096 of 5000 bytes go out, the next round
        // starts at offset 4096 with 904 left.
        ssize_t n = ::write(file.fd, text.data() + written, text.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return give_up(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // The contents must be on disk before the rename; otherwise a crash could leave the new name
    // pointing at an empty or partial file.
    if (::fsync(file.fd) != 0) return give_up(errno);
    int fd = file.fd;
    // The descriptor is given up before the close, so the destructor cannot close the same number
    // again after another thread may have been given it. The close is explicit because some file
    // systems report a failed write only there.
    file.fd = -1;
    if (::close(fd) != 0) return give_up(errno);
    if (::rename(temporary.c_str(), path.c_str()) != 0) return give_up(errno);
    // The rename itself reaches the disk with the folder's entry.
    Descriptor dir{::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    // The new file is already in place by now, so the result of this flush does not turn the write
    // into a failure.
    if (dir.fd >= 0) (void)::fsync(dir.fd);
    return {};
}

}  // namespace halvern::link
