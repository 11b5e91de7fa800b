/*
 * Turns a survey of the PC into answers for the user about running a model locally. The server's
 * device listing is first parsed into cards; the verdict then weighs memory, disk and total card
 * memory, while the capacity check looks at what is free at the moment. Both pick the card through
 * the same helper, so they agree on which one would hold the model. A measured speed can later
 * revise the verdict, and process lists are reduced to rival engines and programs worth closing.
 * Everything works on its arguments; the only lasting state is the compiled patterns.
 */
#include "llm/domain/materiel.hpp"

// Must come before pcre2.h, which uses it to map the generic names to the 8-bit functions.
#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace orvalin::llm::domain {

namespace {

// A compiled pattern with Unicode semantics; captures of the first match.
class Motif {
 public:
  explicit Motif(const char* source) {
    int erreur = 0;
    PCRE2_SIZE position = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(source), PCRE2_ZERO_TERMINATED, PCRE2_UTF | PCRE2_UCP,
                          &erreur, &position, nullptr);
    // The patterns are constants in this source, so a failed compilation is a programming error,
    // not bad input.
    if (!code_) throw std::logic_error(std::string("motif invalide : ") + source);
  }
  ~Motif() { pcre2_code_free(code_); }
  // The object owns code_; a copy would free it twice.
  Motif(const Motif&) = delete;
  Motif& operator=(const Motif&) = delete;

  // Index 0 holds the whole match and the groups follow. A group skipped inside the match gives an
  // empty string, but unmatched groups at the end are left out, so callers may only index groups
  // that take part in each match of their pattern.
  std::optional<std::vector<std::string>> captures(std::string_view texte) const {
    pcre2_match_data* donnees = pcre2_match_data_create_from_pattern(code_, nullptr);
    if (!donnees) throw std::bad_alloc();
    const int n =
        pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(texte.data()), texte.size(), 0, 0, donnees, nullptr);
    std::optional<std::vector<std::string>> resultat;
    // No match and a matching error, such as a line that is not valid UTF-8, both return a
    // negative count and so give no value.
    if (n > 0) {
      const PCRE2_SIZE* v = pcre2_get_ovector_pointer(donnees);
      resultat.emplace();
      for (int i = 0; i < n; ++i)
        resultat->emplace_back(v[2 * i] == PCRE2_UNSET ? std::string()
                                                       : std::string(texte.substr(v[2 * i], v[2 * i + 1] - v[2 * i])));
    }
    pcre2_match_data_free(donnees);
    return resultat;
  }

 private:
  pcre2_code* code_;
};

std::string en_minuscules(std::string_view s) {
  std::string r(s);
  // The unsigned char parameter matters: tolower is undefined for negative values, which bytes
  // above 127 would be with a signed char.
  std::transform(r.begin(), r.end(), r.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return r;
}

// Returns views into `texte`, which must outlive them. A final newline adds no empty line:
// "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lignes(std::string_view texte) {
  std::vector<std::string_view> r;
  while (!texte.empty()) {
    const auto fin = texte.find('\n');
    auto ligne = texte.substr(0, fin);
    if (!ligne.empty() && ligne.back() == '\r') ligne.remove_suffix(1);
    r.push_back(ligne);
    if (fin == std::string_view::npos) break;
    texte.remove_prefix(fin + 1);
  }
  return r;
}

// Whole number of GiB, a half going to the even number.
long long go_entiers(std::uint64_t octets) {
  return static_cast<long long>(std::nearbyint(static_cast<double>(octets) / static_cast<double>(GIO)));
}

// One decimal, with a decimal comma in French, a trailing ",0" removed.
std::string une_decimale(double x, Langue langue) {
  char tampon[64];
  std::snprintf(tampon, sizeof tampon, "%.1f", x);
  std::string s(tampon);
  // Tested before the comma replaces the point, otherwise ".0" would no longer be found: 16.0
  // becomes "16", 7.1 becomes "7,1" in French.
  if (s.size() >= 2 && s.compare(s.size() - 2, 2, ".0") == 0) return s.substr(0, s.size() - 2);
  if (langue == Langue::FR) std::replace(s.begin(), s.end(), '.', ',');
  return s;
}

// The text of `fr` or of `en`, as the reader's language asks.
std::string selon_la_langue(Langue langue, std::string fr, std::string anglais) {
  return langue == Langue::EN ? std::move(anglais) : std::move(fr);
}

// The card that holds the model: not integrated, total memory at least the
// need plus the margin, the largest (the first listed among equals).
const Gpu* gpu_qui_tient(const Releve& releve, const ModeleLocal& modele) {
  // Looks at total memory only, so a busy card still qualifies; free memory is checked by
  // capacite_a_l_instant. The pointer refers into releve.gpus and is null when no card fits.
  const Gpu* meilleur = nullptr;
  for (const auto& g : releve.gpus) {
    if (g.integre || g.vram_totale < modele.vram_requise + MARGE_FIT) continue;
    if (!meilleur || g.vram_totale > meilleur->vram_totale) meilleur = &g;
  }
  return meilleur;
}

std::uint64_t ram_requise(const ModeleLocal& modele, bool sur_gpu) {
  if (sur_gpu) return modele.ram_requise;
  // Without a card the model's file itself has to fit in RAM, plus 2 GiB. With ram_requise at 6
  // GiB and a 5 GiB file, the need is 7 GiB.
  return std::max(modele.ram_requise, modele.octets + 2 * GIO);
}

bool est_programme_systeme(std::string_view nom) {
  // Both sides are lowered because the list itself holds mixed-case names such as "Xorg".
  const auto bas = en_minuscules(nom);
  return std::any_of(PROGRAMMES_SYSTEME.begin(), PROGRAMMES_SYSTEME.end(),
                     [&](std::string_view s) { return en_minuscules(s) == bas; });
}

}  // namespace

std::string_view texte_du_niveau(Niveau niveau) {
  switch (niveau) {
    case Niveau::CONFORTABLE:
      return "confortable";
    case Niveau::LENTE:
      return "lente";
    case Niveau::INSUFFISANTE:
      return "insuffisante";
  }
  // Reached only by a value outside the enumeration; with no default case, compilers can warn
  // about an unhandled level.
  return "insuffisante";
}

std::string go(std::uint64_t octets, Langue langue) {
  return une_decimale(static_cast<double>(octets) / static_cast<double>(GIO), langue) + selon_la_langue(langue, " Go", " GB");
}

std::string place_insuffisante(std::uint64_t besoin, std::uint64_t libre, Langue langue) {
  return selon_la_langue(langue, "Il faut " + go(besoin, langue) + " libres sur le disque pour le modèle, il en reste " + go(libre, langue) + ".",
            "The model needs " + go(besoin, langue) + " free on the disk; " + go(libre, langue) + " are left.");
}

std::vector<Gpu> lire_peripheriques(std::string_view texte, const std::map<std::string, bool>& integres) {
  // The index is turned into the identifier of the device lines: index 0 with "uma: 1" marks
  // "Vulkan0" as integrated.
  static const Motif uma(R"(ggml_vulkan:\s+(\d+)\s+=.*\|\s+uma:\s+([01])\s+\|)");
  // The lazy name group and the anchored end let a name contain parentheses: "Vulkan0: Card (TM)
  // (8192 MiB, 7900 MiB free)" yields the name "Card (TM)".
  static const Motif peripherique(R"(^\s*([^:\s]+):\s+(.+?)\s+\((\d+) MiB,\s+(\d+) MiB free\)\s*$)");
  // Last resort when nothing else tells. "Intel(R) UHD Graphics 770" matches, whereas a name with
  // another word before "Graphics" does not.
  static const Motif nom_integre(
      R"(^(Intel\(R\) (UHD |Iris |HD )?Graphics|AMD Radeon\(TM\) (Vega )?Graphics)\b)");

  const auto toutes = lignes(texte);
  std::map<std::string, bool> uma_par_id;
  // A full first pass, so the flags are known wherever their lines stand relative to the device
  // lines.
  for (const auto ligne : toutes)
    if (auto c = uma.captures(ligne)) uma_par_id["Vulkan" + (*c)[1]] = (*c)[2] == "1";

  std::vector<Gpu> gpus;
  for (const auto ligne : toutes) {
    const auto c = peripherique.captures(ligne);
    if (!c) continue;
    const auto& id = (*c)[1];
    const auto& nom = (*c)[2];
    bool integre;
    // The listing's own flag wins over the caller's map, which wins over the guess from the name.
    if (auto u = uma_par_id.find(id); u != uma_par_id.end())
      integre = u->second;
    else if (auto p = integres.find(nom); p != integres.end())
      integre = p->second;
    else
      integre = nom_integre.captures(nom).has_value();
    gpus.push_back(Gpu{nom, std::stoull((*c)[3]) * MIO, std::stoull((*c)[4]) * MIO, integre});
  }
  return gpus;
}

Verdict verdict_du_pc(const Releve& releve, const ModeleLocal& modele, bool deja_telecharge, Langue langue) {
  const auto entiers = [](std::uint64_t octets) { return std::to_string(go_entiers(octets)); };
  // The limit is 14 GiB although the sentence asks for 16: a PC reporting 15 GiB passes, one
  // reporting 13.6 is refused and shown as 14.
  if (releve.ram_totale < SEUIL_RAM)
    return {Niveau::INSUFFISANTE,
            selon_la_langue(langue, "Ce PC a " + entiers(releve.ram_totale) + " Go de mémoire, il en faut " + std::to_string(RAM_MINIMALE_GO) + ".",
               "This PC has " + entiers(releve.ram_totale) + " GB of memory; it needs " + std::to_string(RAM_MINIMALE_GO) + ".")};
  // A file already downloaded needs no more space; otherwise 1 GiB must remain beyond its size.
  if (!deja_telecharge && releve.disque_libre < modele.octets + GIO)
    return {Niveau::INSUFFISANTE, place_insuffisante(modele.octets + GIO, releve.disque_libre, langue)};
  if (const Gpu* g = gpu_qui_tient(releve, modele))
    return {Niveau::CONFORTABLE,
            selon_la_langue(langue, "La carte graphique " + g->nom + " (" + entiers(g->vram_totale) + " Go) fait tourner l'IA locale à bonne vitesse.",
               "The graphics card " + g->nom + " (" + entiers(g->vram_totale) + " GB) runs the local AI at a good speed.")};
  // No card fits at this point, so the largest dedicated one is too small and is named in the
  // sentence. Integrated cards are ignored, which leaves a PC with nothing else to the last
  // sentence.
  const Gpu* plus_grande = nullptr;
  for (const auto& g : releve.gpus)
    if (!g.integre && (!plus_grande || g.vram_totale > plus_grande->vram_totale)) plus_grande = &g;
  if (plus_grande)
    return {Niveau::LENTE,
            selon_la_langue(langue,
               "La carte graphique " + plus_grande->nom + " a " + entiers(plus_grande->vram_totale) + " Go, il en faut " +
                   entiers(modele.vram_requise + MARGE_FIT) + " : une partie tourne sur le processeur, plus lentement.",
               "The graphics card " + plus_grande->nom + " has " + entiers(plus_grande->vram_totale) + " GB and needs " +
                   entiers(modele.vram_requise + MARGE_FIT) + ": part of it runs on the processor, more slowly.")};
  return {Niveau::LENTE, selon_la_langue(langue, "Pas de carte graphique dédiée : l'IA locale tourne sur le processeur, plus lentement.",
                            "No dedicated graphics card: the local AI runs on the processor, more slowly.")};
}

Capacite capacite_a_l_instant(const Releve& releve, const ModeleLocal& modele,
                              const std::vector<Programme>& programmes, Langue langue) {
  const Gpu* g = gpu_qui_tient(releve, modele);
  const bool sur_gpu = g != nullptr;
  // The RAM need depends on the card choice, so the card is picked first. RAM is then tested
  // before card memory, and only the first shortage is reported.
  const auto besoin = ram_requise(modele, sur_gpu);
  const auto l = [langue](std::uint64_t octets) { return go(octets, langue); };
  if (releve.ram_libre < besoin)
    return {false,
            selon_la_langue(langue,
               "Il manque de la mémoire libre : " + l(releve.ram_libre) + " libres, il en faut " + l(besoin) +
                   ". Fermez des programmes, puis revérifiez.",
               "Not enough free memory: " + l(releve.ram_libre) + " free, " + l(besoin) +
                   " needed. Close some programs, then check again."),
            sur_gpu, programmes};
  const auto besoin_carte = modele.vram_requise + MARGE_FIT;
  // Testing sur_gpu first keeps the null `g` from being read.
  if (sur_gpu && g->vram_libre < besoin_carte)
    return {false,
            selon_la_langue(langue,
               "La carte graphique est occupée : " + l(g->vram_libre) + " libres, il en faut " + l(besoin_carte) +
                   ". Fermez les jeux, vidéos ou logiciels de dessin, puis revérifiez.",
               "The graphics card is busy: " + l(g->vram_libre) + " free, " + l(besoin_carte) +
                   " needed. Close games, videos or drawing software, then check again."),
            sur_gpu, programmes};
  return {true, selon_la_langue(langue, "La mémoire libre suffit.", "There is enough free memory."), sur_gpu, {}};
}

Verdict corriger_verdict(const Verdict& verdict, double jetons_par_s, Langue langue) {
  // A speed never lifts a refusal based on memory or disk.
  if (verdict.niveau == Niveau::INSUFFISANTE) return verdict;
  std::string s;
  if (jetons_par_s < 10) {
    s = une_decimale(jetons_par_s, langue);
  } else {
    char tampon[64];
    std::snprintf(tampon, sizeof tampon, "%.0f", jetons_par_s);
    s = tampon;
  }
  // Compares the raw speed, not the rounded text: 7.96 is displayed as "8" yet still counts as
  // slow.
  if (jetons_par_s < DEBIT_LISIBLE)
    return {Niveau::LENTE, selon_la_langue(langue, "Mesuré sur ce PC : " + s + " jetons par seconde, l'IA locale sera lente.",
                              "Measured on this PC: " + s + " tokens per second; the local AI will be slow.")};
  if (jetons_par_s >= DEBIT_CONFORTABLE)
    return {Niveau::CONFORTABLE, selon_la_langue(langue, "Mesuré sur ce PC : " + s + " jetons par seconde, à bonne vitesse.",
                                    "Measured on this PC: " + s + " tokens per second, at a good speed.")};
  // Between 8 and 20 the measure does not settle the matter: the level stays and the figure is
  // appended to its reason.
  return {verdict.niveau, verdict.raison + selon_la_langue(langue, " Mesuré sur ce PC : " + s + " jetons par seconde.",
                                              " Measured on this PC: " + s + " tokens per second.")};
}

int autres_moteurs(const std::vector<std::pair<std::string, std::uint64_t>>& processus, int a_nous) {
  const auto moteur = en_minuscules(MOTEUR_LOCAL);
  int n = 0;
  // The Windows name too: a server started under Wine or listed by another tool.
  const auto moteur_exe = moteur + ".exe";
  for (const auto& [nom, octets] : processus) {
    const auto lu = en_minuscules(nom);
    if (lu == moteur || lu == moteur_exe) ++n;
  }
  // Three engines listed with one of ours gives 2; the floor at zero covers a list holding fewer
  // engines than `a_nous`.
  return std::max(0, n - a_nous);
}

std::vector<Programme> plus_gros_programmes(const std::vector<std::pair<std::string, std::uint64_t>>& processus,
                                            std::size_t nombre) {
  std::vector<Programme> totaux;  // in the order names first appear
  for (const auto& entree : processus) {
    const std::string& nom = entree.first;
    const std::uint64_t octets = entree.second;
    if (est_programme_systeme(nom)) continue;
    // Grouping is by exact name, unlike the case-insensitive exclusion above.
    auto it = std::find_if(totaux.begin(), totaux.end(), [&](const Programme& p) { return p.nom == nom; });
    if (it == totaux.end())
      totaux.push_back(Programme{nom, octets});
    else
      it->octets += octets;
  }
  // Filtered after adding up, so three processes of 150 MiB under one name pass the 300 MiB
  // threshold together.
  std::erase_if(totaux, [](const Programme& p) { return p.octets < PROGRAMME_NOTABLE; });
  // Stable, so equal totals keep the order in which their names first appeared; the cut below then
  // drops the smallest.
  std::stable_sort(totaux.begin(), totaux.end(), [](const Programme& a, const Programme& b) { return a.octets > b.octets; });
  if (totaux.size() > nombre) totaux.resize(nombre);
  return totaux;
}

}  // namespace orvalin::llm::domain
