// Writes cut by the model's output cap: the complete lines of a cut call reach
// the disk through the normal dispatch, the file stays open until a complete
// write of it succeeds, and a run that ends with it still open puts back the
// text it had before (or says it is unfinished).

#include "kernel/domain/ecriture_coupee.hpp"

#include <algorithm>
#include <exception>

#include "kernel/adapters/chemins.hpp"
#include "kernel/application/dispatch.hpp"
#include "kernel/application/noyau.hpp"

namespace orvalin::kernel::application {

using commun::Json;

namespace {

auto journal_de_l_ecriture_coupee() { return commun::journal("orvalin.kernel"); }

// Gives nothing when the arguments are no object or `path` is missing or not a string, so the
// callers can leave such a call as it is.
std::optional<std::string> chemin_de(const Json& arguments) {
  if (!arguments.is_object()) return std::nullopt;
  const auto it = arguments.find("path");
  if (it == arguments.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool illisible(const domain::AppelOutil& appel) {
  return appel.arguments.is_object() && appel.arguments.contains(std::string(domain::ILLISIBLES));
}

}  // namespace

// Turns a cut answer into an ordinary one when its last call can be salvaged; in the other cases
// the answer comes back still marked as cut. The call rewritten here runs through the normal
// dispatch, and `_suivre_l_ecriture` then recognises it by its id.
ReponseLLM Noyau::_reprendre_l_ecriture_coupee(Run& run, ReponseLLM reponse, const std::vector<SpecOutil>& offerts) {
  if (!reponse.coupee || reponse.appels.empty()) return reponse;
  const bool ajout_offert = std::any_of(offerts.begin(), offerts.end(),
                                        [](const SpecOutil& s) { return s.nom == domain::AJOUT; });
  // The rest of the file can only arrive through the append tool, so a salvage needs it offered.
  // `run.coupures` counts the salvages whose write failed and bounds the attempts.
  if (!ajout_offert || run.coupures >= REPRISES_DE_COUPURE) return reponse;
  // Only the last call may be damaged by the cut: an earlier one with unreadable arguments means
  // that the answer as a whole cannot be run.
  if (std::any_of(reponse.appels.begin(), reponse.appels.end() - 1, illisible)) return reponse;
  domain::AppelOutil& dernier = reponse.appels.back();
  const auto recuperee = domain::recuperer(dernier);
  if (!recuperee) return reponse;
  std::optional<std::string> chemin = recuperee->chemin;
  // The cut may have lost the path. With exactly one file open there is no doubt which one is
  // meant; with none or several the answer stays a cut.
  if (!chemin && run.ecritures_ouvertes.size() == 1) chemin = run.ecritures_ouvertes.begin()->second.chemin;
  if (!chemin) return reponse;
  const std::string cle = cle_d_ecriture(*chemin, run.permissions->dialecte());
  if (const auto ouverte = run.ecritures_ouvertes.find(cle);
      dernier.nom == domain::ECRITURE && ouverte != run.ecritures_ouvertes.end() &&
      recuperee->lignes <= ouverte->second.lignes)
    return reponse;  // a rewrite that does not make the file grow stays a cut
  journal_de_l_ecriture_coupee()->warn("run {} : écriture coupée reprise, {} ({} lignes)", run.id, *chemin,
                                       recuperee->lignes);
  // Remembered before the dispatch, since the rewritten arguments no longer show that the call was
  // cut.
  run.appels_repris.insert(dernier.id);
  dernier.arguments = Json{{"path", *chemin}, {"content", recuperee->contenu}};
  reponse.coupee = false;
  return reponse;
}

std::string Noyau::_indice_apres_coupure(const Run& run) const {
  std::string indice(domain::CONSIGNE_D_AJOUT);
  for (const auto& [cle, ouverte] : run.ecritures_ouvertes)
    indice += domain::texte_deja_ecrit(ouverte.chemin, ouverte.lignes);
  return indice;
}

// Works on the result of a write after its dispatch. A complete write that succeeded closes the
// file, a salvaged one opens it or keeps it open, and a failed one leaves the open files as they
// were.
ResultatOutil Noyau::_suivre_l_ecriture(Run& run, const domain::AppelOutil& appel, ResultatOutil resultat) {
  // Erased before the early returns, so the mark serves for one result only.
  const bool repris = run.appels_repris.erase(appel.id) > 0;
  if (!domain::est_ecriture_reprenable(appel.nom)) return resultat;
  const auto chemin = chemin_de(appel.arguments);
  if (!chemin) return resultat;
  const std::string cle = cle_d_ecriture(*chemin, run.permissions->dialecte());
  if (appel.nom == domain::ECRITURE && resultat.ok) {
    // Salvaged whole writes count here too; appends and failed writes do not.
    const std::int64_t fois = ++run.ecritures_entieres[cle];
    if (fois >= domain::ECRITURES_AVANT_RAPPEL) resultat.contenu += domain::texte_reecriture_repetee(fois);
  }
  if (!repris) {
    if (resultat.ok) run.ecritures_ouvertes.erase(cle);
    return resultat;
  }
  if (!resultat.ok || !resultat.ecrit) {
    ++run.coupures;
    return resultat;
  }
  // On a second salvage the tool's previous text is the first fragment. The text kept from the
  // first opening is the one to put back, so it wins.
  std::optional<std::string> avant = resultat.ecrit->avant;
  if (const auto ouverte = run.ecritures_ouvertes.find(cle); ouverte != run.ecritures_ouvertes.end())
    avant = ouverte->second.avant;
  // The fingerprint is read after the write, so it describes the fragment itself;
  // `_fermer_les_ecritures` compares it to see whether the file changed since.
  run.ecritures_ouvertes[cle] = EcritureOuverte{.chemin = *chemin,
                                                .lignes = resultat.ecrit->lignes,
                                                .avant = std::move(avant),
                                                .empreinte = adapters::empreinte_du_fichier(*chemin)};
  const std::string contenu = appel.arguments.value("content", std::string());
  // The model gets the line count and the last lines written in place of the tool's message, so
  // that it can go on from there.
  resultat.contenu = domain::texte_ecriture_coupee(*chemin, resultat.ecrit->lignes,
                                                   domain::dernieres_lignes(contenu, domain::LIGNES_DE_REPRISE));
  // A fragment is not announced as a produced file.
  resultat.fichiers_produits.clear();
  return resultat;
}

std::vector<std::string> Noyau::_fermer_les_ecritures(Run& run) {
  std::vector<std::string> notes;
  Outil* ecrire = _outil(std::string(domain::ECRITURE));
  for (const auto& [cle, ouverte] : run.ecritures_ouvertes) {
    const std::string inacheve = domain::texte_fichier_inacheve(ouverte.chemin, ouverte.lignes);
    // Without an earlier text there is nothing to put back: the fragment stays on disk and the
    // note says so.
    if (!ouverte.avant) {
      notes.push_back(inacheve);
      continue;
    }
    // The file is put back only where writing is still granted and only when
    // it still holds what the salvage wrote: a folder withdrawn or a file the
    // user changed meanwhile is left as it is.
    const bool permise = run.permissions->verifier(ouverte.chemin, domain::Niveau::ECRITURE).accordee;
    // The recorded fingerprint must exist: two missing ones would compare equal and let an unread
    // file be overwritten.
    const bool intacte = ouverte.empreinte && adapters::empreinte_du_fichier(ouverte.chemin) == ouverte.empreinte;
    bool restaure = false;
    if (ecrire != nullptr && permise && intacte) {
      ContexteOutil contexte;
      contexte.conversation_id = run.conversation_id;
      contexte.run_id = run.id;
      contexte.tour = run.tours;
      // A failure of one restoration must not keep the other files from being handled, so it ends
      // as the unfinished note.
      try {
        restaure = ecrire->executer(Json{{"path", ouverte.chemin}, {"content", *ouverte.avant}}, contexte).ok;
      } catch (const std::exception& e) {
        journal_de_l_ecriture_coupee()->warn("run {} : {} non restauré ({})", run.id, ouverte.chemin, e.what());
      }
    }
    if (!restaure) journal_de_l_ecriture_coupee()->warn("run {} : {} non restauré", run.id, ouverte.chemin);
    notes.push_back(restaure ? domain::texte_fichier_restaure(ouverte.chemin) : inacheve);
  }
  run.ecritures_ouvertes.clear();
  return notes;
}

}  // namespace orvalin::kernel::application
