/*
 * Judges what may be done with a path from its text alone, in the Windows or the POSIX dialect,
 * and ranks names by similarity. Two readings of a path carry the rules: composantes cuts it into
 * names for the suspect, secret and system checks, and cle gives the normalised text that contient
 * compares by prefix. decider chains the first rules into one verdict; it consults neither the
 * system folders nor the refusals, which have their own functions fed by the lists of
 * protections_du_poste. Containment never resolves ".." or links, so it means something only for
 * paths resolved beforehand. The one state kept between calls is the locale used for lower case.
 */
#include "kernel/domain/permissions.hpp"

#include <fnmatch.h>
#include <locale.h>
#include <wctype.h>

#include <algorithm>

namespace orvalin::kernel::domain {

namespace {

// One Unicode character read from UTF-8; an invalid byte reads as itself with
// `valide` false so that it can be copied back unchanged.
struct Caractere {
  char32_t point;
  // Bytes consumed, 1 for an invalid byte, so a loop that adds it to its index moves forward
  // whatever the input.
  std::size_t longueur;
  bool valide;
};

// The lead byte gives the length and the first bits, then each continuation byte adds six more: C3
// 89 gives 0x03, then 0x03 << 6 | 0x09 = 0xC9. The caller must pass an index below s.size(), since
// the first byte is read without a check.
Caractere lire_caractere(std::string_view s, std::size_t i) {
  const auto octet = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = octet(i);
  if (c < 0x80) return {c, 1, true};
  std::size_t n = 0;
  char32_t point = 0;
  if ((c & 0xE0) == 0xC0) {
    n = 2;
    point = c & 0x1F;
  } else if ((c & 0xF0) == 0xE0) {
    n = 3;
    point = c & 0x0F;
  } else if ((c & 0xF8) == 0xF0) {
    n = 4;
    point = c & 0x07;
  } else {
    return {c, 1, false};
  }
  // A sequence cut short by the end of the text is refused before its continuation bytes are read,
  // which would run past the view.
  if (i + n > s.size()) return {c, 1, false};
  for (std::size_t k = 1; k < n; ++k) {
    if ((octet(i + k) & 0xC0) != 0x80) return {c, 1, false};
    point = (point << 6) | (octet(i + k) & 0x3F);
  }
  return {point, n, true};
}

// The reverse of lire_caractere, choosing the shortest form that holds the value: 0xE9 is below
// 0x800, so it becomes 0xC3 (0xC0 | 3) then 0xA9 (0x80 | 0x29).
void ecrire_caractere(std::string& sortie, char32_t p) {
  if (p < 0x80) {
    sortie += static_cast<char>(p);
  } else if (p < 0x800) {
    sortie += static_cast<char>(0xC0 | (p >> 6));
    sortie += static_cast<char>(0x80 | (p & 0x3F));
  } else if (p < 0x10000) {
    sortie += static_cast<char>(0xE0 | (p >> 12));
    sortie += static_cast<char>(0x80 | ((p >> 6) & 0x3F));
    sortie += static_cast<char>(0x80 | (p & 0x3F));
  } else {
    sortie += static_cast<char>(0xF0 | (p >> 18));
    sortie += static_cast<char>(0x80 | ((p >> 12) & 0x3F));
    sortie += static_cast<char>(0x80 | ((p >> 6) & 0x3F));
    sortie += static_cast<char>(0x80 | (p & 0x3F));
  }
}

// One element per character, which lets lengths and matches count an accented letter once. An
// invalid byte also gives one element, holding the byte's value.
std::u32string points(std::string_view s) {
  std::u32string sortie;
  sortie.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const Caractere c = lire_caractere(s, i);
    sortie += c.point;
    i += c.longueur;
  }
  return sortie;
}

// The case mapping of Unicode, independent of the process's global locale.
locale_t locale_unicode() {
  // Created on the first call and kept for the life of the process. newlocale returns null when
  // the locale is not available; minuscules then leaves characters beyond ASCII unchanged.
  static const locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return l;
}

// Tests code points against fixed ranges, so the answer doesn't vary with the locale and covers
// no-break and ideographic spaces too.
bool est_espace(char32_t p) {
  return (p >= 0x09 && p <= 0x0D) || (p >= 0x1C && p <= 0x20) || p == 0x85 || p == 0xA0 ||
         p == 0x1680 || (p >= 0x2000 && p <= 0x200A) || p == 0x2028 || p == 0x2029 ||
         p == 0x202F || p == 0x205F || p == 0x3000;
}

bool commence_par(std::string_view s, std::string_view debut) {
  return s.size() >= debut.size() && s.compare(0, debut.size(), debut) == 0;
}

bool est_lettre_ascii(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A Windows path that starts with a drive letter and a colon.
bool a_un_lecteur(std::string_view chemin) {
  return chemin.size() >= 2 && est_lettre_ascii(chemin[0]) && chemin[1] == ':';
}

// con, prn, aux, nul, com0-9, lpt0-9, alone or before a dot, in any case.
bool est_nom_de_peripherique(const std::string& composante) {
  std::string base = minuscules(composante);
  // The cut is at the first dot, not the last: "NUL.tar.gz" is reduced to "nul" and matches.
  if (const auto point = base.find('.'); point != std::string::npos) base.resize(point);
  if (base == "con" || base == "prn" || base == "aux" || base == "nul") return true;
  // Exactly four characters are required: "com1" is a device while "com10" is an ordinary name.
  return base.size() == 4 && (commence_par(base, "com") || commence_par(base, "lpt")) &&
         base[3] >= '0' && base[3] <= '9';
}

bool que_des_points(const std::string& composante) {
  // "." and ".." are too short to match; only runs of three dots or more do.
  return composante.size() >= 3 &&
         std::all_of(composante.begin(), composante.end(), [](char c) { return c == '.'; });
}

// Top folders of a POSIX system, protected with everything below them.
constexpr std::array<const char*, 12> ARBRES_SYSTEME_POSIX{
    "etc", "usr", "bin", "sbin", "lib*", "boot", "dev", "proc", "sys", "run", "var", "root"};

// Compared for equality by est_racine_protegee, not by containment: "/home" is protected by this
// list, "/home/x" is not.
constexpr std::array<const char*, 6> DOSSIERS_PROTEGES_POSIX{"/",    "/home", "/opt",
                                                            "/srv", "/mnt",  "/media"};

}  // namespace

// --- Path words -------------------------------------------------------------

bool est_separateur(char c, Dialecte d) {
  return c == '/' || (d == Dialecte::WINDOWS && c == '\\');
}

char separateur(Dialecte d) { return d == Dialecte::WINDOWS ? '\\' : '/'; }

bool est_blanc(std::string_view texte) {
  for (std::size_t i = 0; i < texte.size();) {
    const Caractere c = lire_caractere(texte, i);
    // An invalid byte makes the text non-blank, even if its value equals that of a space character
    // such as 0xA0.
    if (!c.valide || !est_espace(c.point)) return false;
    i += c.longueur;
  }
  return true;
}

std::vector<std::string> composantes(std::string_view chemin, Dialecte d) {
  std::vector<std::string> parts;
  std::size_t debut = 0;
  // The loop goes one step past the last character and treats the end as a separator, so the final
  // name is emitted without a separate case after the loop.
  for (std::size_t i = 0; i <= chemin.size(); ++i) {
    if (i == chemin.size() || est_separateur(chemin[i], d)) {
      // Nothing lies between two neighbouring separators, so empty names are dropped: "C:\a//b"
      // gives "C:", "a", "b" under Windows.
      if (i > debut) parts.emplace_back(chemin.substr(debut, i - debut));
      debut = i + 1;
    }
  }
  return parts;
}

bool est_absolu(std::string_view chemin, Dialecte d) {
  if (chemin.empty()) return false;
  if (est_separateur(chemin[0], d)) return true;
  if (d == Dialecte::POSIX) return false;
  // "Second and third characters" count Unicode characters, not bytes.
  const std::size_t premier = lire_caractere(chemin, 0).longueur;
  // The size test comes first because two characters are read after the first one. "C:\a" passes;
  // "C:a" does not, as it depends on the drive's current folder.
  return chemin.size() >= premier + 2 && chemin[premier] == ':' &&
         est_separateur(chemin[premier + 1], d);
}

std::string cle(std::string_view chemin, Dialecte d) {
  std::size_t fin = chemin.size();
  while (fin > 0 && est_separateur(chemin[fin - 1], d)) --fin;
  std::string k(fin == 0 ? chemin : chemin.substr(0, fin));
  if (d == Dialecte::POSIX) return k;
  k = minuscules(k);
  std::replace(k.begin(), k.end(), '/', '\\');
  return k;
}

// Works on the text in three steps: trailing separators are dropped, the last remaining separator
// is found, then the run it belongs to is removed. "/a//b/" becomes "/a//b", then "/a". A bare
// name gives an empty text.
std::string parent(std::string_view chemin, Dialecte d) {
  std::size_t fin = chemin.size();
  while (fin > 0 && est_separateur(chemin[fin - 1], d)) --fin;
  if (fin == 0) return std::string(chemin);  // a root, or nothing
  std::string_view sans_fin = chemin.substr(0, fin);
  std::size_t dernier = std::string_view::npos;
  for (std::size_t i = sans_fin.size(); i > 0; --i) {
    if (est_separateur(sans_fin[i - 1], d)) {
      dernier = i - 1;
      break;
    }
  }
  // Without any separator, only a Windows drive prefix can serve as the parent: "C:a" gives "C:".
  if (dernier == std::string_view::npos) return d == Dialecte::WINDOWS && a_un_lecteur(sans_fin)
                                                    ? std::string(sans_fin.substr(0, 2))
                                                    : std::string();
  std::size_t coupe = dernier;
  while (coupe > 0 && est_separateur(sans_fin[coupe - 1], d)) --coupe;
  // Only separators stand before the name, so the parent is the root, returned as a single
  // separator: "/a" gives "/".
  if (coupe == 0) return std::string(sans_fin.substr(0, 1));
  std::string_view tete = sans_fin.substr(0, coupe);
  // "C:\a" lives in "C:\", not in "C:" (which is the drive's current folder).
  if (d == Dialecte::WINDOWS && tete.size() == 2 && a_un_lecteur(tete))
    return std::string(sans_fin.substr(0, 3));
  return std::string(tete);
}

// ASCII letters are lowered by hand and the others through the Unicode locale, one character to
// one character. The result may differ in byte length from the input, so byte offsets must not be
// carried from one to the other.
std::string minuscules(std::string_view texte) {
  std::string sortie;
  sortie.reserve(texte.size());
  const locale_t l = locale_unicode();
  for (std::size_t i = 0; i < texte.size();) {
    const Caractere c = lire_caractere(texte, i);
    if (!c.valide) {
      // The byte is copied as it is; passing its value to ecrire_caractere would turn it into a
      // two-byte character and change the name.
      sortie += texte[i];
    } else if (c.point < 0x80) {
      sortie += (c.point >= 'A' && c.point <= 'Z') ? static_cast<char>(c.point + 32)
                                                    : static_cast<char>(c.point);
    } else {
      const wint_t bas = l ? ::towlower_l(static_cast<wint_t>(c.point), l)
                           : static_cast<wint_t>(c.point);
      ecrire_caractere(sortie, static_cast<char32_t>(bas));
    }
    i += c.longueur;
  }
  return sortie;
}

// --- Rules ------------------------------------------------------------------

bool est_suspect(std::string_view chemin, Dialecte d) {
  // A NUL would cut the path short in every system call: what is checked would
  // not be what is opened.
  if (chemin.find('\0') != std::string_view::npos) return true;
  // Network shares and device paths (\\server, \\?\, \\.\); any pair of
  // separators, since Windows reads "\/" and "/\" the same way.
  if (chemin.size() >= 2 && est_separateur(chemin[0], d) && est_separateur(chemin[1], d))
    return true;
  std::string_view reste = chemin;
  if (d == Dialecte::WINDOWS) {
    // The drive's own colon is removed first, so any colon left marks a data stream: "C:\a.txt:s"
    // leaves "\a.txt:s", which is refused.
    if (a_un_lecteur(reste)) reste.remove_prefix(2);
    if (reste.find(':') != std::string_view::npos) return true;
  }
  for (const std::string& c : composantes(reste, d)) {
    if (que_des_points(c)) return true;
    if (d == Dialecte::WINDOWS && est_nom_de_peripherique(c)) return true;
  }
  return false;
}

// Every component is tested, not just the last, so "/p/.git/config" is secret because of its
// folder. Names are lowered in both dialects, unlike in cle: "Credentials.json" matches on Linux
// as well.
bool est_secret(std::string_view chemin, Dialecte d) {
  for (const std::string& c : composantes(chemin, d)) {
    const std::string nom = minuscules(c);
    for (std::string_view motif : MOTIFS_DE_SECRETS) {
      // fnmatch needs texts ended by a NUL, hence the copy of the view, and returns 0 on a match.
      // With no flags a star also matches a leading dot, so "*.key" covers ".key".
      if (::fnmatch(std::string(motif).c_str(), nom.c_str(), 0) == 0) return true;
    }
  }
  return false;
}

// Compares keys: the path is inside when it equals the root or begins with the root followed by a
// separator. An empty root holds nothing, so an unset setting can't match every path.
bool contient(std::string_view racine, std::string_view chemin, Dialecte d) {
  const std::string r = cle(racine, d);
  if (r.empty()) return false;
  const std::string c = cle(chemin, d);
  if (c == r) return true;
  // A root made only of separators ends with one already: "/" holds "/home".
  const bool finit_par_separateur = !r.empty() && est_separateur(r.back(), d);
  // The separator keeps neighbours apart: for the root "/home/a" the prefix is "/home/a/", which
  // "/home/ab" does not begin with.
  const std::string prefixe = finit_par_separateur ? r : r + separateur(d);
  return commence_par(c, prefixe) && c.size() > prefixe.size();
}

// The order of the tests decides which motive is reported, and a secret is refused before the
// grants are looked at, so no granted folder can open it. Only the resolved path is compared with
// the grants; the requested one must still be absolute.
Decision decider(std::string_view demande, std::string_view resolu,
                 const std::vector<DossierAutorise>& dossiers, Niveau niveau, Dialecte d) {
  if (est_blanc(demande)) return {false, Motif::CHEMIN_VIDE, std::nullopt};
  // Both forms are tested, here and for secrets, because a link may give a plain name to a
  // protected target or the other way round.
  if (est_suspect(demande, d) || est_suspect(resolu, d))
    return {false, Motif::CHEMIN_SUSPECT, std::nullopt};
  if (!est_absolu(demande, d)) return {false, Motif::CHEMIN_RELATIF, std::nullopt};
  if (est_secret(resolu, d) || est_secret(demande, d)) return {false, Motif::SECRET, std::nullopt};

  const DossierAutorise* decisif = nullptr;
  for (const DossierAutorise& dossier : dossiers) {
    if (!contient(dossier.racine, resolu, d)) continue;
    // The highest level wins, not the closest folder: a lower grant on a sub-folder doesn't reduce
    // a higher one on its parent. At equal levels the strict comparison keeps the first in the
    // list.
    if (!decisif || dossier.niveau > decisif->niveau) decisif = &dossier;
  }
  if (!decisif) return {false, Motif::HORS_DOSSIER, std::nullopt};
  // The folder kept has the highest level among those holding the path, so if it falls short no
  // other grant would do.
  if (decisif->niveau < niveau) return {false, Motif::NIVEAU_INSUFFISANT, decisif->racine};
  return {true, Motif::ACCORDE, decisif->racine};
}

Protections protections_du_poste(Dialecte d, const std::map<std::string, std::string>& environnement,
                                 std::string_view dossier_personnel) {
  // Windows reads its environment without regard to case ("SystemRoot").
  const auto valeur = [&](const std::string& nom) -> std::string {
    // The exact name is preferred. The slower scan without regard to case runs under Windows only,
    // since POSIX variable names differ by case.
    if (auto it = environnement.find(nom); it != environnement.end()) return it->second;
    if (d != Dialecte::WINDOWS) return {};
    const std::string cherche = minuscules(nom);
    for (const auto& [cle_env, v] : environnement)
      if (minuscules(cle_env) == cherche) return v;
    return {};
  };
  Protections p;
  if (d == Dialecte::WINDOWS) {
    p.dossier_systeme = valeur("SYSTEMROOT");
    if (p.dossier_systeme.empty()) p.dossier_systeme = "C:\\Windows";
    // An unset variable adds an empty entry to the list; est_racine_protegee skips those.
    for (const char* nom : {"ProgramFiles", "ProgramFiles(x86)", "ProgramData", "ProgramW6432"})
      p.dossiers_proteges.push_back(valeur(nom));
    return p;
  }
  p.dossiers_proteges.assign(DOSSIERS_PROTEGES_POSIX.begin(), DOSSIERS_PROTEGES_POSIX.end());
  // An empty, relative or suspect home leaves `maison` empty and adds none of its files, while the
  // XDG folders below are still read.
  if (est_absolu(dossier_personnel, d) && !est_suspect(dossier_personnel, d)) {
    const std::string maison = cle(dossier_personnel, d);
    p.maison = maison;
    // The login files run at every session: a line added there runs as the user.
    for (const char* nom : {".config", ".local", ".cache", ".ssh", ".gnupg", ".bashrc", ".bash_profile",
                            ".bash_login", ".bash_logout", ".profile", ".zshrc", ".zprofile", ".xprofile",
                            ".xsessionrc", ".pam_environment"}) {
      std::string dossier = maison;
      // A home of "/" keeps its separator in cle, so adding another would give "//.config". back()
      // is valid here, since an absolute path has a non-empty key.
      if (dossier.back() != '/') dossier += '/';
      p.lecture_seule.push_back(dossier.append(nom));
    }
  }
  // The XDG folders hold the same things when the user moved them.
  for (const char* nom : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CACHE_HOME"}) {
    const std::string v = valeur(nom);
    // A value with no component, such as "/", is ignored: contient would find every absolute path
    // in it and the whole disk would become read-only. Unset variables read as empty and fail
    // est_absolu.
    if (est_absolu(v, d) && !est_suspect(v, d) && composantes(v, d).size() > 0)
      p.lecture_seule.push_back(v);
  }
  return p;
}

// Looks at the first component only, so "/usr/share/x" is judged by "usr", and "/lib64/y" matches
// the pattern "lib*". The system folder is tested afterwards under both dialects, and the home
// exception doesn't apply to it.
bool est_dans_le_systeme(std::string_view chemin, std::string_view dossier_systeme, Dialecte d,
                         std::string_view maison) {
  if (d == Dialecte::POSIX && est_absolu(chemin, d)) {
    // A home without components gives no exception; "/" would otherwise exempt every path. With
    // the home "/root", "/root/x" is exempt and "/var/x" is not.
    const bool chez_soi = composantes(maison, d).size() > 0 && contient(maison, chemin, d);
    const std::vector<std::string> parts = composantes(chemin, d);
    if (!chez_soi && !parts.empty()) {
      for (const char* motif : ARBRES_SYSTEME_POSIX)
        if (::fnmatch(motif, parts.front().c_str(), 0) == 0) return true;
    }
  }
  return !dossier_systeme.empty() && contient(dossier_systeme, chemin, d);
}

// Unlike est_dans_le_systeme, there is no exception for the home folder here.
bool est_dans_les_processus(std::string_view chemin, Dialecte d) {
  if (d != Dialecte::POSIX || !est_absolu(chemin, d)) return false;
  const std::vector<std::string> parts = composantes(chemin, d);
  return !parts.empty() && parts.front() == "proc";
}

bool est_racine_protegee(std::string_view chemin, std::string_view dossier_systeme,
                         const std::vector<std::string>& dossiers_proteges, Dialecte d,
                         std::string_view maison) {
  // The key of "C:\" is "c:", two characters long, while anything below the root has a longer one.
  if (d == Dialecte::WINDOWS && a_un_lecteur(chemin) && cle(chemin, d).size() <= 2) return true;
  if (est_dans_le_systeme(chemin, dossier_systeme, d, maison)) return true;
  // Keys are compared for equality, so the sub-folders of a protected folder stay grantable.
  const std::string k = cle(chemin, d);
  for (const std::string& protege : dossiers_proteges) {
    if (!protege.empty() && cle(protege, d) == k) return true;
  }
  return false;
}

bool est_en_lecture_seule(std::string_view chemin, const std::vector<std::string>& lecture_seule,
                          Dialecte d) {
  return std::any_of(lecture_seule.begin(), lecture_seule.end(), [&](const std::string& dossier) {
    return !dossier.empty() && contient(dossier, chemin, d);
  });
}

// Refusals and roots that hold the same path are nested in one another, so the longer text is the
// deeper folder. For "/a/b/c", a refusal of "/a/b" (4) beats a grant on "/a" (2).
bool refus_tient(std::string_view resolu, const std::vector<std::string>& refus,
                 const std::vector<DossierAutorise>& dossiers, Dialecte d) {
  std::size_t refus_le_plus_long = 0;
  bool un_refus = false;
  for (const std::string& r : refus) {
    if (!contient(r, resolu, d)) continue;
    un_refus = true;
    refus_le_plus_long = std::max(refus_le_plus_long, points(r).size());
  }
  if (!un_refus) return false;
  std::size_t racine_la_plus_longue = 0;
  for (const DossierAutorise& dossier : dossiers) {
    if (contient(dossier.racine, resolu, d))
      racine_la_plus_longue = std::max(racine_la_plus_longue, points(dossier.racine).size());
  }
  // The strict comparison gives a tie to the grant: refusing and granting the same folder leaves
  // it granted. With no root holding the path the length is 0 and the refusal holds.
  return racine_la_plus_longue < refus_le_plus_long;
}

namespace {

// Longest common block of a[alo, ahi) and b[blo, bhi): the first one found
// scanning a then b, as the classic formulation does, so ratios are stable.
struct Bloc {
  std::size_t i, j, taille;
};

// Fills the table of common runs row by row, keeping two rows in place of the full table. Both
// buffers need at least bhi + 1 entries; the caller sizes them for the whole of b.
Bloc plus_long_bloc(const std::u32string& a, std::size_t alo, std::size_t ahi,
                    const std::u32string& b, std::size_t blo, std::size_t bhi,
                    std::vector<std::size_t>& precedent, std::vector<std::size_t>& courant) {
  Bloc meilleur{alo, blo, 0};
  // Only the window's cells are cleared. The rows still hold lengths from an earlier window, which
  // would lengthen runs falsely.
  std::fill(precedent.begin() + static_cast<std::ptrdiff_t>(blo),
            precedent.begin() + static_cast<std::ptrdiff_t>(bhi + 1), 0);
  for (std::size_t i = alo; i < ahi; ++i) {
    // The cell before the first column stays at zero, so a run can't begin outside the window.
    courant[blo] = 0;
    for (std::size_t j = blo; j < bhi; ++j) {
      // courant[j + 1]: length of the common run ending at a[i], b[j].
      const std::size_t k = a[i] == b[j] ? precedent[j] + 1 : 0;
      courant[j + 1] = k;
      // The strict comparison keeps the first block among equals. The start is found from the end
      // of the run: "xab" and "ab" reach k = 2 at i = 2, j = 1, giving {1, 0, 2}.
      if (k > meilleur.taille) meilleur = {i + 1 - k, j + 1 - k, k};
    }
    std::swap(precedent, courant);
  }
  return meilleur;
}

}  // namespace

namespace {

// Working rows lent to each comparison, so that ranking many candidates can reuse their memory.
struct TamponsDuRatio {
  std::vector<std::size_t> precedent, courant;
};

// Takes the longest common block, then does the same on what lies to its left and to its right,
// adding up the sizes. "abcd" and "bcde" share "bcd", so the ratio is 2 * 3 / 8 = 0.75.
double ratio_des_points(const std::u32string& a, const std::u32string& b, TamponsDuRatio& t) {
  const std::size_t total = a.size() + b.size();
  if (total == 0) return 1.0;
  t.precedent.assign(b.size() + 1, 0);
  t.courant.assign(b.size() + 1, 0);
  std::size_t communs = 0;
  struct Fenetre {
    std::size_t alo, ahi, blo, bhi;
  };
  // A stack of windows replaces recursion, whose depth would grow with the texts. The order of
  // visits doesn't matter, as sizes are only summed.
  std::vector<Fenetre> a_voir{{0, a.size(), 0, b.size()}};
  while (!a_voir.empty()) {
    const Fenetre f = a_voir.back();
    a_voir.pop_back();
    if (f.alo >= f.ahi || f.blo >= f.bhi) continue;
    const Bloc bloc = plus_long_bloc(a, f.alo, f.ahi, b, f.blo, f.bhi, t.precedent, t.courant);
    if (bloc.taille == 0) continue;
    communs += bloc.taille;
    // Left is paired with left and right with right, which keeps the matches in the same order in
    // both texts.
    a_voir.push_back({f.alo, bloc.i, f.blo, bloc.j});
    a_voir.push_back({bloc.i + bloc.taille, f.ahi, bloc.j + bloc.taille, f.bhi});
  }
  return 2.0 * static_cast<double>(communs) / static_cast<double>(total);
}

// Characters two texts have in common regardless of order: no ordered match
// can exceed it. Characters beyond ASCII are counted as shared, which keeps it
// a bound.
std::size_t communs_sans_ordre(const std::u32string& a, const std::array<int, 128>& comptes_b) {
  // A copy, since each match uses up one occurrence: "aab" against the counts of "ab" gives 2, the
  // second "a" finding none left.
  std::array<int, 128> restants = comptes_b;
  std::size_t communs = 0;
  for (char32_t c : a) {
    if (c >= 128) {
      ++communs;
    } else if (restants[c] > 0) {
      --restants[c];
      ++communs;
    }
  }
  return communs;
}

}  // namespace

// The order of the arguments can change the result, because equal blocks are settled by scanning
// the first text: "tide" with "diet" gives 0.25, "diet" with "tide" gives 0.5.
double ratio_de_similitude(std::string_view texte_a, std::string_view texte_b) {
  TamponsDuRatio t;
  return ratio_des_points(points(texte_a), points(texte_b), t);
}

std::vector<std::string> les_plus_proches(std::string_view cible,
                                          const std::vector<std::string>& candidats,
                                          std::size_t n, double seuil) {
  const std::u32string b = points(cible);
  std::array<int, 128> comptes_b{};
  for (char32_t c : b)
    if (c < 128) ++comptes_b[c];
  TamponsDuRatio t;
  // Points into `candidats`, which isn't modified here; texts are copied only for the results
  // kept.
  std::vector<std::pair<double, const std::string*>> notes;
  for (const std::string& candidat : candidats) {
    const std::u32string a = points(candidat);
    // The total is tested before each division, as two empty texts would divide by zero. The first
    // bound holds because matches can't outnumber the shorter text: lengths 4 and 20 give at most
    // 8 / 24 = 0.33, dropped for a threshold of 0.6.
    const double total = static_cast<double>(a.size() + b.size());
    // Cheap bounds first: most of a large index is far from the name sought.
    if (total > 0 && 2.0 * static_cast<double>(std::min(a.size(), b.size())) / total < seuil)
      continue;
    if (total > 0 &&
        2.0 * static_cast<double>(communs_sans_ordre(a, comptes_b)) / total < seuil)
      continue;
    const double r = ratio_des_points(a, b, t);
    if (r >= seuil) notes.emplace_back(r, &candidat);
  }
  const auto meilleur = [](const auto& x, const auto& y) {
    if (x.first != y.first) return x.first > y.first;
    // Equal ratios are settled by the text, so the result doesn't depend on the order of the
    // candidates.
    return *x.second > *y.second;
  };
  // partial_sort needs a middle within the range, so `n` is capped at the number of notes.
  const std::size_t garder = std::min(n, notes.size());
  std::partial_sort(notes.begin(), notes.begin() + static_cast<std::ptrdiff_t>(garder),
                    notes.end(), meilleur);
  std::vector<std::string> sortie;
  for (std::size_t i = 0; i < garder; ++i) sortie.push_back(*notes[i].second);
  return sortie;
}

}  // namespace orvalin::kernel::domain
