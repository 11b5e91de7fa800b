// Secrets never reach a log: every destination masks the formatted line,
// exception texts included, before writing it.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <memory>
#include <stdexcept>

#include "bootstrap/bootstrap.hpp"
#include "commun/commun.hpp"

namespace orvalin::bootstrap {
namespace {

class Motif {
 public:
  explicit Motif(const char* source, uint32_t options = 0) {
    int code = 0;
    PCRE2_SIZE position = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED,
                          options | PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF, &code, &position, nullptr);
    if (!code_) throw std::logic_error("motif de masquage invalide");
    pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
  }
  ~Motif() { pcre2_code_free(code_); }
  Motif(const Motif&) = delete;
  Motif& operator=(const Motif&) = delete;

  // Replaces every match; `remplacement` gets the match data and returns the new text.
  template <typename F>
  std::string remplacer(const std::string& texte, F remplacement) const {
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> donnees(
        pcre2_match_data_create_from_pattern(code_, nullptr), &pcre2_match_data_free);
    std::string sortie;
    PCRE2_SIZE debut = 0;
    while (debut <= texte.size()) {
      const int n = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(texte.data()), texte.size(), debut,
                                0, donnees.get(), nullptr);
      if (n < 0) break;
      const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(donnees.get());
      sortie.append(texte, debut, ov[0] - debut);
      auto groupe = [&](int i) -> std::string {
        if (i >= n || ov[2 * i] == PCRE2_UNSET) return {};
        return texte.substr(ov[2 * i], ov[2 * i + 1] - ov[2 * i]);
      };
      sortie += remplacement(groupe);
      if (ov[1] == ov[0]) {
        // An empty match cannot happen with these patterns; guard against a loop anyway.
        if (ov[1] < texte.size()) sortie += texte[ov[1]];
        debut = ov[1] + 1;
      } else {
        debut = ov[1];
      }
    }
    if (debut < texte.size()) sortie.append(texte, debut, std::string::npos);
    return sortie;
  }

 private:
  pcre2_code* code_ = nullptr;
};

const std::string MASQUE_TEXTE(MASQUE);

// Known token forms, replaced whole.
const Motif& jetons_connus() {
  static const Motif m(
      "sk-ant-[A-Za-z0-9_\\-]{16,}"                                    // Anthropic keys
      "|sk-(?:proj-|svcacct-)?[A-Za-z0-9_\\-]{20,}"                     // OpenAI keys
      "|gh[pousr]_[A-Za-z0-9]{30,}"                                     // GitHub classic tokens
      "|github_pat_[A-Za-z0-9_]{30,}"                                   // GitHub fine-grained tokens
      "|(?:AKIA|ASIA)[A-Z0-9]{16}"                                      // AWS access key ids
      "|AIza[A-Za-z0-9_\\-]{30,}"                                       // Google API keys
      "|xox[abeprs]-[A-Za-z0-9\\-]{10,}"                                // Slack tokens
      "|eyJ[A-Za-z0-9_\\-]{8,}\\.eyJ[A-Za-z0-9_\\-]{8,}\\.[A-Za-z0-9_\\-]{8,}"  // JSON Web Tokens
      "|-----BEGIN[A-Z0-9 ]*PRIVATE KEY-----[\\s\\S]*?-----END[A-Z0-9 ]*PRIVATE KEY-----");
  return m;
}

// Authorisation schemes: the word and the blanks stay, the value goes.
const Motif& schemas_d_autorisation() {
  static const Motif m("\\b(Bearer|Basic|Token)(\\s+)[A-Za-z0-9._~+/=\\-]{8,}", PCRE2_CASELESS);
  return m;
}

// A sensitive key followed by its value.
const Motif& cles_sensibles() {
  static const Motif m(
      "(\"?[A-Za-z0-9_.\\-]*(?:api[_\\-]?key|secret|token|password|passwd|pwd|credential|"
      "private[_\\-]?key)\"?\\s*[:=]\\s*\"?)([^\\s\",;}]+)",
      PCRE2_CASELESS);
  return m;
}

}  // namespace

std::string masquer(std::string_view texte) {
  // File names and outside texts are arbitrary bytes. An invalid sequence would
  // stop the matching and leave the rest of the line unmasked, or cut a secret
  // in two with its second half shown: it becomes U+FFFD first.
  std::string s = commun::decoder_utf8(texte);
  s = jetons_connus().remplacer(s, [](auto&&) { return MASQUE_TEXTE; });
  s = schemas_d_autorisation().remplacer(s, [](auto&& g) { return g(1) + g(2) + MASQUE_TEXTE; });
  s = cles_sensibles().remplacer(s, [](auto&& g) {
    const std::string valeur = g(2);
    return g(1) + (valeur == MASQUE_TEXTE ? valeur : MASQUE_TEXTE);
  });
  return s;
}

}  // namespace orvalin::bootstrap
