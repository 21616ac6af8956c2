#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace talvane {

// Replaces every occurrence of a secret by the mask in a stream that comes
// in pieces, also when a secret is split between two pieces: the end of a
// piece that could be the start of a secret (at most the longest secret's
// length - 1 bytes) is held back until the next piece or the end. Where two
// secrets could match at one place the longer one is masked. Without secrets
// the text passes unchanged and nothing is held.
class SecretMasker {
public:
    // Empty secrets are ignored.
    explicit SecretMasker(std::vector<std::string> secrets);

    bool empty() const { return secrets_.empty(); }

    // The masked text that can be let out after this piece.
    std::string write(std::string_view piece);
    // The masked rest at the end of the stream; the masker is empty again.
    std::string finish();

    // Masks a whole text at once.
    std::string maskAll(std::string_view text) const;

private:
    // Masks text into out; with hold, the tail that could begin a secret is
    // kept in pending_ instead.
    void scan(std::string_view text, bool hold, std::string& out);

    std::vector<std::string> secrets_;  // longest first
    bool firstBytes_[256] = {};
    std::string pending_;
};

}  // namespace talvane
