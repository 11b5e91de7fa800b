// Each model request is measured before it leaves; above the threshold the
// run's conversation is lightened for good, and what it erased is kept aside
// for the closing checks.

#include "kernel/domain/compactage.hpp"

#include <algorithm>
#include <exception>
#include <map>

#include "kernel/application/noyau.hpp"
#include "kernel/application/requete.hpp"

namespace orvalin::kernel::application {

using commun::Json;
using domain::Message;
using domain::Role;

namespace {

auto journal_du_compactage() { return commun::journal("orvalin.kernel"); }

// Used as the whole system prompt of the notes request. The word limit is an instruction to the
// model: _noter_la_lecture returns the reply without cutting it.
constexpr std::string_view SYSTEME_DES_NOTES =
    "Tu prends des notes de lecture pour un agent dont le contexte est plein : le texte lu va être effacé, seules "
    "tes notes resteront. Relève ce qui sert la demande de l'utilisateur : faits, chiffres, dates, noms, titres et "
    "passages utiles, recopiés tels quels, avec le nom du fichier. 250 mots au plus, en liste, sans phrase "
    "d'introduction ; n'ajoute rien qui ne soit pas dans le texte.";

}  // namespace

// A name no tool bears gives false, so a result from an unknown tool is not treated as a read.
bool Noyau::_est_lecture(const std::string& nom) const {
  return std::any_of(tous_.begin(), tous_.end(), [&](const std::shared_ptr<Outil>& outil) {
    const SpecOutil spec = outil->spec();
    return spec.nom == nom && spec.effet == domain::Effet::LECTURE;
  });
}

// Gives the notes that stand in for a read about to be erased. A stop, a cut reply or an exception
// from the model gives an empty string, so failed notes do not break the compaction that asked for
// them.
std::string Noyau::_noter_la_lecture(Run& run, const Message& resultat, const domain::AppelOutil* appel,
                                     const EvenementArret& arret) {
  if (arret.est_leve()) return {};
  // Without the originating call the description stays empty. With it, the arguments are
  // shortened, while the text that was read goes into the request whole.
  const std::string quoi =
      appel ? resultat.nom_outil.value_or("outil") + " " +
                  commun::tronquer_utf8(domain::texte_des_arguments(appel->arguments),
                                        domain::ARGUMENTS_GARDES_EN_ENTIER)
            : std::string();
  const RequeteLLM requete{
      .systeme = std::string(SYSTEME_DES_NOTES),
      .messages = {Message{.role = Role::UTILISATEUR,
                           .texte = "Demande de l'utilisateur :\n" + run.demande + "\n\nLecture (" + quoi + ") :\n" +
                                    resultat.texte}},
      .outils = {},
      .format_json = {},
      .nature = {}};
  try {
    // The run's own stop: a stop during a compaction does not wait for its notes.
    const ReponseLLM reponse = llm_->completer(requete, arret, [](const std::string&) {});
    {
      // The lock covers the counters and not the model call, which may be long. The tokens are
      // counted before the reply is judged, because a rejected reply has been consumed too.
      std::lock_guard garde(run.verrou);
      run.jetons_entree += reponse.jetons_entree;
      run.jetons_sortie += reponse.jetons_sortie;
      run.jetons_du_cache += reponse.jetons_du_cache;
    }
    // Cut notes would pass for complete ones once the text they cover is gone, so they are
    // dropped.
    if (reponse.coupee || reponse.interrompue || arret.est_leve()) return {};
    return reponse.texte;
  } catch (const std::exception& e) {
    journal_du_compactage()->warn("run {} : notes de lecture impossibles ({})", run.id, e.what());
    return {};
  }
}

// Returns the request to send and sets mesure to its size in characters on both paths. Above the
// threshold it also changes the run: messages, originals and reads already done.
RequeteLLM Noyau::_requete(Run& run, const std::vector<SpecOutil>& offerts, const EvenementArret& arret,
                           std::int64_t& mesure) {
  RequeteLLM requete{.systeme = systeme_, .messages = run.messages, .outils = offerts, .format_json = {}, .nature = {}};
  std::int64_t contexte = options_.capacites().contexte;
  // The smaller window wins: 128000 from the capacities and 32000 from the server give 32000. A
  // missing, zero or negative server value is ignored.
  if (run.contexte_du_serveur && *run.contexte_du_serveur > 0) contexte = std::min(contexte, *run.contexte_du_serveur);
  mesure = caracteres(requete);
  const std::int64_t avant = jetons_estimes(mesure, run.jetons_par_caractere);
  // An estimate exactly at the threshold still passes unchanged.
  if (static_cast<double>(avant) <= domain::SEUIL_DE_COMPACTAGE * static_cast<double>(contexte)) return requete;

  // The texts are copied before the messages are moved into the compaction, as nothing else would
  // be left to compare with afterwards.
  std::map<std::string, std::string> textes;
  for (const auto& m : run.messages)
    if (m.role == Role::OUTIL && m.id_appel) textes.emplace(*m.id_appel, m.texte);

  const double ratio = run.jetons_par_caractere;
  const domain::Estimateur estimer = [ratio](std::int64_t n) { return jetons_estimes(n, ratio); };
  // A request without messages measures the fixed cost, the system prompt and the tools, which
  // erasing messages cannot lower.
  RequeteLLM vide{.systeme = systeme_, .messages = {}, .outils = offerts, .format_json = {}, .nature = {}};
  const domain::EstLecture est_lecture = [this](const std::string& nom) { return _est_lecture(nom); };
  const domain::PreneurDeNotes noter = [&](const Message& resultat, const domain::AppelOutil* appel) {
    return _noter_la_lecture(run, resultat, appel, arret);
  };
  domain::Compactage allege =
      domain::compacter(std::move(requete.messages), caracteres(vide), estimer,
                        domain::CIBLE_DE_COMPACTAGE * static_cast<double>(contexte), est_lecture, noter);

  // Holds pointers into the lightened messages, so the comparison must be finished before that
  // list is handed to the run.
  std::map<std::string, const Message*> apres;
  for (const auto& m : allege.messages)
    if (m.role == Role::OUTIL && m.id_appel) apres.emplace(*m.id_appel, &m);
  // A result that vanished or changed has its former text kept. Since emplace does not overwrite,
  // the first text survives: if one compaction turns a full text into notes and the next removes
  // the notes, the full text is still the one stored.
  for (const auto& [id, texte] : textes) {
    const auto it = apres.find(id);
    if (it == apres.end() || it->second->texte != texte) run.originaux.emplace(id, texte);
  }
  // An erased read must stop counting as done, since its result is no longer in the conversation.
  for (const auto& appel : allege.effaces)
    run.lectures_faites.erase(domain::empreinte_d_appel(appel.nom, appel.arguments));
  // The lightened list replaces the run's own, so the next request starts from it rather than from
  // the full conversation.
  run.messages = std::move(allege.messages);

  // The request was emptied by the move above. It is refilled and measured again so that the
  // caller gets the size of what is really sent.
  requete.messages = run.messages;
  mesure = caracteres(requete);
  const std::int64_t apres_compactage = jetons_estimes(mesure, run.jetons_par_caractere);
  journal_du_compactage()->info("run {} : contexte compacté, {} → {} jetons estimés", run.id, avant, apres_compactage);
  run.noter("context_compacted", Json{{"turn", run.tours},
                                      {"cleared", allege.effaces.size()},
                                      {"tokens_before", avant},
                                      {"tokens_after", apres_compactage},
                                      {"context", contexte}});
  return requete;
}

}  // namespace orvalin::kernel::application
