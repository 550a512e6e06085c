/*
 * Keeps one process-wide set of feed callbacks and limits behind a mutex, and checks ed25519
 * signatures for downloaded archives. unverifiableReason looks at the form of address, signature
 * and key before a download is worth starting; verifyArchiveSignature does the cryptographic check
 * on the finished file. Both decode through fromBase64, so they agree on what a well-formed key or
 * signature is.
 */
#include "engine/updates/core/FeedEnvironment.h"

#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <vector>

namespace tovra::updates {
namespace {

std::mutex& environmentLock() {
    static std::mutex m;
    return m;
}
FeedEnvironment& environment() {
    static FeedEnvironment e;
    return e;
}

// Succeeds just when the text decodes to exactly `size` bytes: a 32-byte key is 44 characters with
// one '=', a 64-byte signature 88 with two. Spaces and line breaks are skipped. With `end` passed,
// libsodium does not fail on trailing characters it cannot decode, hence the comparison with the
// end of the text.
std::optional<std::vector<unsigned char>> fromBase64(const std::string& text, std::size_t size) {
    std::vector<unsigned char> out(size);
    std::size_t length = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), " \t\r\n", &length,
                          &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != size || end != text.data() + text.size())
        return std::nullopt;
    return out;
}

}  // namespace

// Returns a copy, so callers run the callbacks without holding the lock, and a later
// setFeedEnvironment does not alter an environment already taken.
FeedEnvironment feedEnvironment() {
    std::lock_guard lock(environmentLock());
    return environment();
}

void setFeedEnvironment(FeedEnvironment e) {
    std::lock_guard lock(environmentLock());
    environment() = std::move(e);
}

std::optional<std::string> unverifiableReason(const std::string& fileURL,
                                              const std::optional<std::string>& edSignature,
                                              const std::string& publicKey) {
    if (!isHttpsUrl(fileURL))
        return "the update is not offered over HTTPS";
    if (!edSignature || edSignature->empty())
        return "the update is not signed";
    if (publicKey.empty() || !fromBase64(publicKey, crypto_sign_PUBLICKEYBYTES))
        return "the app names no key to check the update's signature with";
    if (!fromBase64(*edSignature, crypto_sign_BYTES))
        return "the update's signature is malformed";
    return std::nullopt;
}

bool verifyArchiveSignature(int fd, const std::string& signature, const std::string& publicKey) {
    if (sodium_init() < 0)
        return false;
    const auto sig = fromBase64(signature, crypto_sign_BYTES);
    const auto key = fromBase64(publicKey, crypto_sign_PUBLICKEYBYTES);
    if (!sig || !key)
        return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // The size comes from the file, not from the descriptor's position, which stands at the end
    // after a download. mmap refuses a length of zero, hence the null pointer for an empty file.
    const auto size = static_cast<std::size_t>(st.st_size);
    // The signature covers the whole archive; an empty one is signed over nothing.
    void* map = size ? ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0) : nullptr;
    if (size && map == MAP_FAILED)
        return false;
    const bool ok = crypto_sign_verify_detached(sig->data(), static_cast<const unsigned char*>(map),
                                                size, key->data()) == 0;
    if (size)
        ::munmap(map, size);
    return ok;
}

}  // namespace tovra::updates
