/*
 * Verifies an Ed25519 signature over a whole file held in memory. The key and the signature are
 * decoded and checked for their exact lengths first, so the larger file is read only when both
 * have the right form; OpenSSL then does the verification. Each failure ends in the same false,
 * without a reason.
 */
#include "platform/Signature.h"

#include <openssl/evp.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <memory>

#include "platform/Text.h"

namespace velquor {

namespace {
// The size is compared with the limit before memory is taken; a file that yields fewer bytes than
// its size counts as unreadable.
std::optional<std::string> ReadSmall(const std::filesystem::path& path, std::uint64_t limit) {
    std::error_code ec;
    auto size = std::filesystem::file_size(path, ec);
    if (ec || size > limit) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    if (size && !in.read(bytes.data(), static_cast<std::streamsize>(size))) return std::nullopt;
    return bytes;
}
}  // namespace

// An empty text gives an empty vector, not nullopt, so callers check the length they need.
std::optional<std::vector<std::uint8_t>> DecodeHex(const std::string& text) {
    std::string t = Trim(text, kSpaceChars);
    if (t.size() % 2) return std::nullopt;
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<std::uint8_t> out;
    out.reserve(t.size() / 2);
    for (std::size_t i = 0; i < t.size(); i += 2) {
        int hi = digit(t[i]), lo = digit(t[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // Two digits make a byte: "4f" is 4 * 16 + 15 = 79.
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

bool VerifyFileSignature(const std::filesystem::path& file, const std::filesystem::path& signatureFile,
                         const std::string& publicKeyHex, std::uint64_t limit) {
    auto key = DecodeHex(publicKeyHex);
    if (!key || key->size() != 32) return false;
    auto sigText = ReadSmall(signatureFile, 1024);
    if (!sigText) return false;
    std::vector<std::uint8_t> sig;
    // Length tells the forms apart, as 64 bytes in hexadecimal take at least 128 characters. The
    // raw form is not trimmed, since a signature byte may equal a blank.
    if (sigText->size() == 64) sig.assign(sigText->begin(), sigText->end());
    else if (auto hex = DecodeHex(*sigText)) sig = std::move(*hex);
    if (sig.size() != 64) return false;
    auto data = ReadSmall(file, limit);
    if (!data) return false;

    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()), &EVP_PKEY_free);
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // No digest is named because Ed25519 hashes internally; it also takes the message in one call,
    // which is why the file is read whole.
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // Only 1 means verified; a mismatch and an error give other values, so the result must not be
    // used as a plain truth value.
    return EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), reinterpret_cast<const unsigned char*>(data->data()),
                            data->size()) == 1;
}

}  // namespace velquor
