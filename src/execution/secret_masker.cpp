/*
 * Copies text to the output with secrets replaced, scanning left to right and trying the secrets
 * longest first at each candidate byte. In a stream, write carries an undecided tail over in
 * pending_ and rescans it joined with the next piece. finish must follow the last piece, or a tail
 * still held is lost.
 */
#include "execution/secret_masker.h"

#include <algorithm>

#include "core/texts.h"

namespace talvane {

SecretMasker::SecretMasker(std::vector<std::string> secrets) {
    for (std::string& secret : secrets) {
        if (secret.empty()) continue;
        if (std::ranges::find(secrets_, secret) != secrets_.end()) continue;
        firstBytes_[static_cast<unsigned char>(secret.front())] = true;
        secrets_.push_back(std::move(secret));
    }
    // With "ab" and "abc" as secrets, "abcd" must become the mask and "d"; trying "ab" first would
    // leave "cd" readable.
    std::ranges::stable_sort(
        secrets_, [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
}

void SecretMasker::scan(std::string_view text, bool hold, std::string& out) {
    std::size_t plain = 0;  // start of the bytes not yet copied
    std::size_t i = 0;
    while (i < text.size()) {
        if (!firstBytes_[static_cast<unsigned char>(text[i])]) {
            ++i;
            continue;
        }
        const std::string_view rest = text.substr(i);
        const std::string* matched = nullptr;
        for (const std::string& secret : secrets_) {  // the longest first
            // With the secret "token", the piece "a to" lets out "a " and holds "to"; a next piece
            // "ken" completes it. The size test is strict, so a secret that is already complete
            // goes to the check below.
            if (hold && rest.size() < secret.size() && std::string_view(secret).starts_with(rest)) {
                // A secret the next piece may complete, longer than any that
                // matches here: hold from here.
                out.append(text.substr(plain, i - plain));
                pending_.assign(rest);
                return;
            }
            if (rest.starts_with(secret)) {
                matched = &secret;
                break;
            }
        }
        if (matched != nullptr) {
            out.append(text.substr(plain, i - plain));
            out.append(texts::kSecretMask);
            i += matched->size();
            plain = i;
            continue;
        }
        ++i;
    }
    out.append(text.substr(plain));
    pending_.clear();
}

std::string SecretMasker::write(std::string_view piece) {
    std::string out;
    if (secrets_.empty()) {
        out.assign(piece);
        return out;
    }
    out.reserve(piece.size() + pending_.size());
    if (pending_.empty()) {
        scan(piece, true, out);
    } else {
        // A separate string, because scan assigns to pending_ while still reading text.
        const std::string text = pending_ + std::string(piece);
        scan(text, true, out);
    }
    return out;
}

std::string SecretMasker::finish() {
    std::string out;
    const std::string text = std::move(pending_);
    pending_.clear();
    // No more input can complete a secret, so a partial one goes out as plain text.
    scan(text, false, out);
    return out;
}

std::string SecretMasker::maskAll(std::string_view text) const {
    SecretMasker copy(*this);
    copy.pending_.clear();
    std::string out;
    copy.scan(text, false, out);
    return out;
}

}  // namespace talvane
