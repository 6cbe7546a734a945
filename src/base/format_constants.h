#pragma once
// Identifiers that are written into users' Pods. Once a file exists with them they can
// never change, so they are constants rather than settings.

#include <string_view>

namespace corvane::format {

/// Terms namespace of the Pod client's own documents (key files, encrypted resources).
inline constexpr std::string_view kPodTermsNamespace = "https://w3id.org/corvane/pod#";

/// The product's predicate namespace (the `corvane:` prefix of envelopes and state files).
inline constexpr std::string_view kMailNamespace = "https://w3id.org/corvane/mail#";

/// HKDF info labels of the key derivation: one names the master key, the other the value
/// stored to verify a security key. Every reader and writer of a Pod must use these texts.
inline constexpr std::string_view kMasterKeyLabel = "corvane pod master key";
inline constexpr std::string_view kVerificationLabel = "corvane pod key verifier";
static_assert(kMasterKeyLabel.size() == 22 && kVerificationLabel.size() == 24);

/// Dublin Core terms namespace, for `title`.
inline constexpr std::string_view kDublinCoreTerms = "http://purl.org/dc/terms/";

/// The app directory in the Pod; all of the program's data lives under it.
inline constexpr std::string_view kAppDirectory = "corvane";

/// The data directory, relative to the Pod root.
inline constexpr std::string_view kDataDirectory = "corvane/data";

} // namespace corvane::format
