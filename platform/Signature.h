// The check of a downloaded file's detached signature: Ed25519 over the file's bytes, against a public key
// that the settings hold (32 bytes as 64 hexadecimal digits). The signature file holds the 64 signature bytes,
// raw or as 128 hexadecimal digits (white space around them ignored).
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velquor {

// The bytes of a text of hexadecimal digit pairs (white space around it ignored); nullopt when it is not one.
std::optional<std::vector<std::uint8_t>> DecodeHex(const std::string& text);

// True only when the key and the signature are well formed and the signature verifies. Files larger than
// `limit` bytes are refused.
bool VerifyFileSignature(const std::filesystem::path& file, const std::filesystem::path& signatureFile,
                         const std::string& publicKeyHex, std::uint64_t limit);

}  // namespace velquor
