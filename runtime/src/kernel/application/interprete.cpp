/*
 * Plays a declared sequence of steps against a model and turns the outcome into a tool result.
 * jouer fits the steps to the model's capacities, then runs them in order over one Etat, where
 * each step leaves its values for the later ones. A model step gathers its matter, sends it with a
 * JSON schema and stores the cleaned reply; controls judge those values and corrections ask again.
 * A failure, a produced result or the stop event ends the sequence. What is specific to a task
 * comes from Domaine by name, and OutilDeDeroule offers the whole as an ordinary tool.
 */
#include "kernel/application/interprete.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace orvalin::kernel::application {

using commun::Json;
using commun::JsonOrdonne;

namespace {

// Keeps empty pieces: "a++b" gives "a", "" and "b", and an empty text gives one empty piece.
// Callers that read names must therefore skip the empty ones.
std::vector<std::string> decouper(const std::string& texte, char separateur) {
  std::vector<std::string> parts;
  std::string::size_type debut = 0;
  for (;;) {
    const auto fin = texte.find(separateur, debut);
    parts.push_back(texte.substr(debut, fin == std::string::npos ? std::string::npos : fin - debut));
    if (fin == std::string::npos) return parts;
    debut = fin + 1;
  }
}

// Empty parts are skipped, so an absent profile or instruction block leaves no stray separator in
// the matter.
std::string joindre(const std::vector<std::string>& parts, std::string_view lien) {
  std::string texte;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    if (!texte.empty()) texte += lien;
    texte += part;
  }
  return texte;
}

// Names joined by "+", each once, empty names dropped.
std::string noms_sans_doublon(const std::string& a, const std::string& b) {
  // First-seen order is kept: "a+b" with "b+c" gives "a+b+c".
  std::vector<std::string> noms;
  for (const std::string* source : {&a, &b})
    for (auto& nom : decouper(*source, '+'))
      if (!nom.empty() && std::find(noms.begin(), noms.end(), nom) == noms.end()) noms.push_back(std::move(nom));
  return joindre(noms, "+");
}

std::string en_texte(const JsonOrdonne& valeur) {
  return valeur.is_string() ? valeur.get<std::string>() : commun::ecrire_json(valeur, commun::FormeJson::lisible());
}

// The search resumes after the inserted text, so a replacement that itself contains the pattern is
// not expanded again. The pattern must not be empty, or the loop would not end.
void remplacer_tout(std::string& texte, const std::string& motif, const std::string& par) {
  for (auto pos = texte.find(motif); pos != std::string::npos; pos = texte.find(motif, pos + par.size()))
    texte.replace(pos, motif.size(), par);
}

// Two extractions of one group merged into one request.
domain::Pas fusion(const domain::Pas& a, const domain::Pas& b) {
  domain::Pas f;
  f.type = TypeDePas::EXTRAIRE;
  f.nom = a.groupe;
  f.consigne = joindre({a.consigne, b.consigne}, "\n\n");
  f.matiere = a.matiere;
  for (const auto& part : b.matiere)
    if (std::find(f.matiere.begin(), f.matiere.end(), part) == f.matiere.end()) f.matiere.push_back(part);
  f.savoir_faire = noms_sans_doublon(a.savoir_faire, b.savoir_faire);
  // Schemas and keys are joined in the same order and without removing duplicates, because
  // fusionnes pairs them again by index. Schemas "A" and "B" with keys "x" and "y" become "A+B"
  // and "x+y", read back as A to x and B to y.
  f.schema = a.schema + "+" + b.schema;
  f.sortie = a.cle() + "+" + b.cle();
  f.groupe = a.groupe;
  f.nature = domain::NaturePas::EXTRAIRE;
  return f;
}

// The state seen as nested mappings, for the tables of conditions.
JsonOrdonne vue_de_l_etat(const Etat& etat) {
  JsonOrdonne verdicts = JsonOrdonne::object();
  for (const auto& [nom, v] : etat.verdicts)
    verdicts[nom] = JsonOrdonne{{"ok", v.ok}, {"motif", v.motif}, {"valeurs", v.valeurs}};
  // The top-level names here are the first segments a condition path can use, as in
  // "verdicts.plan.ok". Without a failure, "echec" is null, so a table can test for that too.
  return JsonOrdonne{{"arguments", JsonOrdonne(etat.arguments)},
                     {"valeurs", etat.valeurs},
                     {"verdicts", std::move(verdicts)},
                     {"echec", etat.echec ? JsonOrdonne(*etat.echec) : JsonOrdonne()},
                     {"capacites", JsonOrdonne{{"contexte", etat.capacites.contexte},
                                               {"paralleles", etat.capacites.paralleles},
                                               {"local", etat.capacites.local},
                                               {"vision", etat.capacites.vision}}}};
}

// Follows a dotted path through objects only. A missing segment, or one below a list or plain
// value, gives null instead of an error.
JsonOrdonne au_chemin(const JsonOrdonne& racine, const std::string& chemin) {
  const JsonOrdonne* courant = &racine;
  for (const auto& segment : decouper(chemin, '.')) {
    if (!courant->is_object()) return JsonOrdonne();
    const auto it = courant->find(segment);
    if (it == courant->end()) return JsonOrdonne();
    courant = &*it;
  }
  return *courant;
}

// A reply to a declared model goes through lu_du_pas; one whose schema is built by a function is
// kept as received.
JsonOrdonne nettoye(const Domaine::Schema& schema, const JsonOrdonne& reponse) {
  if (const auto* modele = std::get_if<ModeleDePas>(&schema)) return lu_du_pas(reponse, *modele);
  return reponse;
}

}  // namespace

std::string_view Domaine::nom_de_famille(Famille f) {
  switch (f) {
    case Famille::SOURCES: return "sources";
    case Famille::LISTES: return "listes";
    case Famille::SCHEMAS: return "schemas";
    case Famille::CONTROLES: return "controles";
    case Famille::LECTURES: return "lectures";
    case Famille::CONDITIONS: return "conditions";
    case Famille::PRODUCTEURS: return "producteurs";
    case Famille::DEPART: return "depart";
    case Famille::VUES: return "vues";
  }
  // Reached only with a value outside the enumeration, since the switch returns for each named
  // family.
  return "sources";
}

// A local model gets the steps as written. Otherwise the "local" steps are dropped and
// neighbouring unconditional extractions of one group become a single request. A dropped step does
// not separate its neighbours, and since fusion keeps the group and sets no condition, a third
// extraction can join the first two.
std::vector<Pas> a_la_taille(const std::vector<Pas>& pas, bool local) {
  if (local) return pas;
  std::vector<Pas> gardes;
  for (const Pas& p : pas) {
    if (p.profil == "local") continue;
    const bool fusionne = p.type == TypeDePas::EXTRAIRE && !p.groupe.empty() && !p.si && !gardes.empty() &&
                          gardes.back().type == TypeDePas::EXTRAIRE && gardes.back().groupe == p.groupe &&
                          !gardes.back().si;
    if (fusionne) gardes.back() = fusion(gardes.back(), p);
    else gardes.push_back(p);
  }
  return gardes;
}

// Undoes fusion for storage: each schema is paired with the key at the same index. The simple
// steps carry only what storing needs, not the instruction or matter, so they are not meant to be
// played.
std::vector<Pas> fusionnes(const Pas& pas) {
  const auto schemas = decouper(pas.schema, '+');
  if (schemas.size() <= 1) return {pas};
  const auto cles = decouper(pas.sortie, '+');
  std::vector<Pas> simples;
  for (std::size_t i = 0; i < schemas.size() && i < cles.size(); ++i) {
    Pas p;
    p.type = TypeDePas::EXTRAIRE;
    p.nom = cles[i];
    p.sortie = cles[i];
    p.schema = schemas[i];
    p.groupe = pas.groupe;
    p.nature = domain::NaturePas::EXTRAIRE;
    simples.push_back(std::move(p));
  }
  return simples;
}

// Replaces each "{key}" by its value, strings without quotes and other values as JSON.
// Placeholders with no matching key stay as they are.
std::string rempli(std::string_view texte, const JsonOrdonne& valeurs) {
  std::string sortie(texte);
  if (!valeurs.is_object()) return sortie;
  for (auto it = valeurs.begin(); it != valeurs.end(); ++it)
    remplacer_tout(sortie, "{" + it.key() + "}", en_texte(it.value()));
  return sortie;
}

// ---- Interprete ----

Interprete::Interprete(Deroule deroule, Domaine domaine, std::shared_ptr<PortLLM> llm, OptionsDInterprete options)
    : deroule_(std::move(deroule)), domaine_(std::move(domaine)), llm_(std::move(llm)), options_(std::move(options)) {
  // Refused here so that _demander can use the model without checking it.
  if (!llm_) throw std::invalid_argument("interprète sans modèle");
}

ResultatOutil Interprete::executer(const Json& arguments, const ContexteOutil& contexte) const {
  Etat etat = jouer(arguments, contexte);
  // A failure wins over a result. A sequence that ends with neither gives a successful, empty
  // answer.
  if (etat.echec)
    return ResultatOutil{.ok = false, .contenu = deroule_.outil + std::string(domain::ECHEC_DU_DEROULE) + *etat.echec};
  if (etat.resultat) return std::move(*etat.resultat);
  return ResultatOutil{.ok = true, .contenu = {}};
}

Etat Interprete::jouer(const Json& arguments, const ContexteOutil& contexte) const {
  Etat etat;
  etat.arguments = arguments;
  etat.contexte = contexte;
  if (options_.capacites) {
    etat.capacites = options_.capacites();
  } else {
    etat.capacites.local = contexte.local;
    etat.capacites.vision = contexte.voit_les_images;
  }
  JsonOrdonne demandes = JsonOrdonne::array();
  if (options_.demandes)
    for (const auto& d : options_.demandes(contexte.conversation_id)) demandes.push_back(d);
  // Stored among the values, so the "demande" part, the templates and the conditions can all read
  // the requests.
  etat.valeurs["demandes"] = std::move(demandes);

  const std::vector<Pas> pas = a_la_taille(deroule_.pas, etat.capacites.local);
  // Only labelled steps count as milestones. With labels on the first and third of three steps,
  // the positions are 0, -1 and 1, and the total is 2. The total is fixed before any condition is
  // judged, so a skipped step leaves a gap but does not change it.
  std::vector<std::int64_t> positions(pas.size(), -1);
  std::int64_t jalons = 0;
  for (std::size_t i = 0; i < pas.size(); ++i)
    if (!pas[i].avancement.empty()) positions[i] = jalons++;

  for (std::size_t i = 0; i < pas.size(); ++i) {
    const Pas& p = pas[i];
    if (!_condition(p, etat)) continue;
    // A per-element step reports its own progress, with a label filled in for each element.
    if (!p.avancement.empty() && p.type != TypeDePas::PAR_ELEMENT)
      etat.contexte.avancer(positions[i], jalons, p.avancement);
    _jouer_un(p, etat, positions[i], jalons);
    // Checked after each step, so nothing later runs once the outcome is settled; the values
    // gathered so far stay in the returned state.
    if (etat.echec || etat.resultat || etat.contexte.arret.est_leve()) break;
  }
  return etat;
}

void Interprete::_jouer_un(const Pas& pas, Etat& etat, std::int64_t position, std::int64_t jalons) const {
  using F = Domaine::Famille;
  switch (pas.type) {
    case TypeDePas::MATIERE: etat.valeurs[pas.cle()] = _matiere(pas, etat); return;
    case TypeDePas::EXTRAIRE:
    case TypeDePas::REDIGER: {
      // The instruction is filled from the current values and placed after the step's matter.
      const std::string matiere = _matiere(pas, etat, {rempli(pas.consigne, etat.valeurs)});
      std::vector<domain::ImageVue> images;
      // Images are prepared only for a model that can see them; otherwise the step goes out as
      // text alone.
      if (!pas.vues.empty() && etat.capacites.vision) images = domaine_.capacite<F::VUES>(pas.vues)(etat);
      _stocker_la_reponse(pas, etat, _demander(pas, etat, matiere, std::move(images)));
      return;
    }
    case TypeDePas::PAR_ELEMENT: _par_element(pas, etat, position, jalons); return;
    case TypeDePas::CONTROLER: _controler(pas, etat); return;
    case TypeDePas::CORRIGER: _corriger(pas, etat); return;
    case TypeDePas::PRODUIRE: etat.resultat = domaine_.capacite<F::PRODUCTEURS>(pas.capacite)(etat); return;
    // Leaves the switch for the throw below: a tools step is refused here rather than silently
    // skipped.
    case TypeDePas::OUTILS: break;
  }
  throw DerouleInvalide("pas " + pas.nom + " : le type " + std::string(domain::code_de_type(pas.type)) +
                        " ne se joue pas ici");
}

// Plays the sub-step once per element and stores the results as one array, in element order. An
// empty list stores an empty array, so later steps still find the key.
void Interprete::_par_element(const Pas& pas, Etat& etat, std::int64_t position, std::int64_t jalons) const {
  using F = Domaine::Famille;
  if (!pas.sous_pas) throw DerouleInvalide("pas " + pas.nom + " : un sous-pas est attendu");
  const Pas& sous = *pas.sous_pas;
  const std::vector<Element> elements = domaine_.capacite<F::LISTES>(pas.sur)(etat);
  const auto total = static_cast<std::int64_t>(elements.size());
  JsonOrdonne recueillis = JsonOrdonne::array();
  std::int64_t rang = 0;
  for (const Element& element : elements) {
    ++rang;
    // Without vision, a fallback reading replaces the model call: it receives no reply, and no
    // progress is reported for that element.
    if (!etat.capacites.vision && !pas.sinon.empty()) {
      recueillis.push_back(domaine_.capacite<F::LECTURES>(pas.sinon)(etat, element, std::nullopt));
    } else {
      if (!pas.avancement.empty()) {
        std::string libelle = pas.avancement;
        // For the second of five elements, "page {n}/{total}" becomes "page 2/5". The milestone
        // position stays the same for the whole loop.
        remplacer_tout(libelle, "{n}", std::to_string(rang));
        remplacer_tout(libelle, "{total}", std::to_string(total));
        etat.contexte.avancer(position, jalons, libelle);
      }
      const std::string matiere =
          _matiere(sous, etat, {element.texte.value_or(std::string()), rempli(sous.consigne, etat.valeurs)});
      std::vector<domain::ImageVue> images;
      if (etat.capacites.vision && element.images) images = element.images();
      const JsonOrdonne reponse = _demander(sous, etat, matiere, std::move(images));
      // The reply is first cleaned by its schema, then the optional reading can combine it with
      // the element it came from.
      JsonOrdonne lu = nettoye(domaine_.capacite<F::SCHEMAS>(sous.schema), reponse);
      if (!sous.lecture.empty()) lu = domaine_.capacite<F::LECTURES>(sous.lecture)(etat, element, lu);
      recueillis.push_back(std::move(lu));
    }
    // Tested after the element is recorded, so a stop keeps what was already read and the partial
    // array is still stored below.
    if (etat.contexte.arret.est_leve()) break;
  }
  etat.valeurs[pas.cle()] = std::move(recueillis);
}

// Values returned by the control are merged into the state whether it passes or not, replacing
// those with the same key. The verdict is then kept under the control's name, where _corriger and
// the conditions look for it.
void Interprete::_controler(const Pas& pas, Etat& etat) const {
  Verdict verdict = domaine_.capacite<Domaine::Famille::CONTROLES>(pas.capacite)(etat);
  if (verdict.valeurs.is_object())
    for (auto it = verdict.valeurs.begin(); it != verdict.valeurs.end(); ++it) etat.valeurs[it.key()] = it.value();
  etat.verdicts[pas.nom] = verdict;
  if (verdict.ok) return;
  // A failed control ends the run unless some correction step names it. In that case the failure
  // is left open, which also lets _corriger call this method again without ending the run at the
  // first new refusal.
  const bool corrige = std::any_of(deroule_.pas.begin(), deroule_.pas.end(), [&](const Pas& p) {
    return p.type == TypeDePas::CORRIGER && p.controle == pas.nom;
  });
  if (!corrige) etat.echec = verdict.motif;
}

// Asks the model again while the named control refuses, at most as often as both the step and the
// model's ceiling allow. With fois at 5 and a ceiling of 2, two passes are played.
void Interprete::_corriger(const Pas& pas, Etat& etat) const {
  const auto controle = std::find_if(deroule_.pas.begin(), deroule_.pas.end(), [&](const Pas& p) {
    return p.type == TypeDePas::CONTROLER && p.nom == pas.controle;
  });
  if (pas.controle.empty() || controle == deroule_.pas.end())
    throw DerouleInvalide("pas " + pas.nom + " : contrôle inconnu " + pas.controle);
  const std::int64_t plafond = etat.capacites.local ? domain::CORRECTIONS_LOCALES : domain::CORRECTIONS_HUB;
  const std::int64_t passes = std::min(pas.fois, plafond);
  for (std::int64_t i = 0; i < passes; ++i) {
    // Looked up again on each pass because _controler replaces the verdict. A control that was not
    // played has no verdict, so there is nothing to correct.
    const auto verdict = etat.verdicts.find(controle->nom);
    if (verdict == etat.verdicts.end() || verdict->second.ok) return;
    // A copy, so that "{motif}" can be filled in the refusal text without adding that key to the
    // shared values.
    JsonOrdonne avec_le_motif = etat.valeurs;
    avec_le_motif["motif"] = verdict->second.motif;
    const std::string refus = rempli(pas.refus, avec_le_motif);
    const std::string matiere = _matiere(pas, etat, {rempli(pas.consigne, etat.valeurs), refus});
    // The new reply replaces the values stored under the step's keys before the control runs
    // again; in the other order the control would judge the old reply.
    _stocker_la_reponse(pas, etat, _demander(pas, etat, matiere, {}));
    _controler(*controle, etat);
  }
  // Only here does a refusal that outlived the passes become the failure of the run.
  const auto verdict = etat.verdicts.find(controle->nom);
  if (verdict != etat.verdicts.end() && !verdict->second.ok) etat.echec = verdict->second.motif;
}

void Interprete::_stocker_la_reponse(const Pas& pas, Etat& etat, const JsonOrdonne& reponse) const {
  // For a merged step, the same reply object is read once per schema and each reading goes under
  // its own key.
  for (const Pas& simple : fusionnes(pas))
    etat.valeurs[simple.cle()] = nettoye(domaine_.capacite<Domaine::Famille::SCHEMAS>(simple.schema), reponse);
}

// Builds the schema sent with the request. A single name is used as it is; joined names are merged
// into one object, the first schema to define a property or a "$defs" entry keeping it.
JsonOrdonne Interprete::_schema_joue(const Pas& pas, const Etat& etat) const {
  const auto joue = [&](const Domaine::Schema& schema) {
    if (const auto* modele = std::get_if<ModeleDePas>(&schema)) return schema_du_pas(*modele, pas.nom);
    return std::get<1>(schema)(etat);
  };
  const auto noms = decouper(pas.schema, '+');
  if (noms.size() == 1) return joue(domaine_.capacite<Domaine::Famille::SCHEMAS>(noms.front()));

  JsonOrdonne proprietes = JsonOrdonne::object();
  JsonOrdonne definitions = JsonOrdonne::object();
  for (const auto& nom : noms) {
    const JsonOrdonne schema = joue(domaine_.capacite<Domaine::Famille::SCHEMAS>(nom));
    if (const auto p = schema.find("properties"); p != schema.end() && p->is_object())
      for (auto it = p->begin(); it != p->end(); ++it)
        if (!proprietes.contains(it.key())) proprietes[it.key()] = it.value();
    if (const auto d = schema.find("$defs"); d != schema.end() && d->is_object())
      for (auto it = d->begin(); it != d->end(); ++it)
        if (!definitions.contains(it.key())) definitions[it.key()] = it.value();
  }
  JsonOrdonne requis = JsonOrdonne::array();
  // Every merged property is required, whatever the separate schemas asked, so the model has to
  // fill in the parts of all the extractions.
  for (auto it = proprietes.begin(); it != proprietes.end(); ++it) requis.push_back(it.key());
  JsonOrdonne fusionne = JsonOrdonne::object();
  if (!definitions.empty()) fusionne["$defs"] = std::move(definitions);
  fusionne["title"] = pas.nom;
  fusionne["type"] = "object";
  fusionne["properties"] = std::move(proprietes);
  fusionne["required"] = std::move(requis);
  return fusionne;
}

JsonOrdonne Interprete::_demander(const Pas& pas, const Etat& etat, const std::string& matiere,
                                  std::vector<domain::ImageVue> images) const {
  const JsonOrdonne schema = _schema_joue(pas, etat);
  std::vector<std::string> consignes{deroule_.systeme};
  // An empty savoir_faire splits into one empty name, which the test below drops.
  if (options_.savoir_faire)
    for (const auto& nom : decouper(pas.savoir_faire, '+'))
      if (!nom.empty()) consignes.push_back(options_.savoir_faire(nom));
  const RequeteLLM requete = requete_de_pas(joindre(consignes, "\n\n"), matiere, schema, pas.nature, std::move(images));
  // The callback ignores what it is given; only the complete text of the reply is parsed.
  const ReponseLLM reponse = llm_->completer(requete, etat.contexte.arret, [](const std::string&) {});
  auto lue = commun::lire_json_ordonne(reponse.texte);
  // Anything but an object counts as an empty answer: the controls judge what that means.
  if (!lue || !lue->is_object()) return JsonOrdonne::object();
  return std::move(lue).valeur();
}

// The step's named parts come first, in declared order, then the extra texts; empty ones disappear
// in joindre.
std::string Interprete::_matiere(const Pas& pas, const Etat& etat, const std::vector<std::string>& en_plus) const {
  std::vector<std::string> parts;
  for (const auto& nom : pas.matiere) parts.push_back(_part(nom, etat));
  parts.insert(parts.end(), en_plus.begin(), en_plus.end());
  return joindre(parts, "\n\n");
}

// Names are resolved in a fixed order: the three reserved ones, then the values of the state, then
// the sources of the domain. A stored value thus hides a source of the same name.
std::string Interprete::_part(const std::string& nom, const Etat& etat) const {
  if (nom == "demande") {
    std::vector<std::string> lignes;
    if (const auto d = etat.valeurs.find("demandes"); d != etat.valeurs.end() && d->is_array())
      for (const auto& ligne : *d) lignes.push_back(en_texte(ligne));
    std::string texte = std::string(domain::DEMANDE) + "\n";
    for (std::size_t i = 0; i < lignes.size(); ++i) texte += (i ? "\n" : "") + lignes[i];
    return texte;
  }
  if (nom == "profil") {
    if (!options_.profil) return {};
    const auto profil = options_.profil();
    if (!profil || profil->is_null()) return {};
    const auto borne = static_cast<std::size_t>(etat.capacites.local ? domain::PROFIL_LOCAL : domain::PROFIL_HUB);
    return std::string(domain::PROFIL) + "\n" +
           commun::tronquer_utf8(commun::ecrire_json(*profil, commun::FormeJson::lisible()), borne);
  }
  if (nom == "instructions") {
    const std::string texte = _instructions(etat);
    // The heading is added only when there is text, so an empty block is dropped whole by joindre.
    return texte.empty() ? std::string() : std::string(domain::INSTRUCTIONS) + "\n" + texte;
  }
  if (const auto v = etat.valeurs.find(nom); v != etat.valeurs.end()) return en_texte(*v);
  return domaine_.capacite<Domaine::Famille::SOURCES>(nom)(etat);
}

// Looks for instructions in the "dossier" value, then in its parents, and returns the first text
// that is not empty.
std::string Interprete::_instructions(const Etat& etat) const {
  if (!options_.instructions) return {};
  const auto dossier = etat.valeurs.find("dossier");
  if (dossier == etat.valeurs.end() || !dossier->is_string()) return {};
  std::filesystem::path chemin(dossier->get<std::string>());
  std::error_code erreur;
  // With the error code, a path that cannot be examined counts as no folder instead of throwing.
  if (chemin.empty() || !std::filesystem::is_directory(chemin, erreur)) return {};
  // The folder itself is tried as well as the parents: a limit of 2 from /a/b/c tries /a/b/c, /a/b
  // and /a.
  for (std::int64_t i = 0; i <= domain::PARENTS_DES_INSTRUCTIONS; ++i) {
    if (auto texte = options_.instructions(chemin.string()); texte && !texte->empty()) return *texte;
    const auto parent = chemin.parent_path();
    // A root is its own parent and a relative path ends in an empty one; both stop the climb.
    if (parent.empty() || parent == chemin) break;
    chemin = parent;
  }
  return {};
}

// A step without a condition is played. A name calls a condition of the domain; a table requires
// each of its paths to equal the given value, so an empty table holds.
bool Interprete::_condition(const Pas& pas, const Etat& etat) const {
  if (!pas.si) return true;
  if (const auto* nom = std::get_if<std::string>(&*pas.si))
    return domaine_.capacite<Domaine::Famille::CONDITIONS>(*nom)(etat);
  const JsonOrdonne& table = std::get<JsonOrdonne>(*pas.si);
  const JsonOrdonne vue = vue_de_l_etat(etat);
  // {"verdicts.plan.ok": false} holds only after that control has refused: before it is played the
  // path gives null, which differs from false.
  for (auto it = table.begin(); it != table.end(); ++it)
    if (au_chemin(vue, it.key()) != it.value()) return false;
  return true;
}

// ---- OutilDeDeroule ----

OutilDeDeroule::OutilDeDeroule(std::shared_ptr<const Interprete> interprete, Modele modele,
                               std::optional<JsonOrdonne> parametres)
    : interprete_(std::move(interprete)), modele_(std::move(modele)) {
  if (!interprete_) throw std::invalid_argument("outil de déroulé sans interprète");
  // Computed once, at construction. Given parameters replace only the schema shown to the caller;
  // valider still checks against modele_.
  spec_ = SpecOutil{.nom = interprete_->deroule().outil,
                    .description = interprete_->deroule().description,
                    .parametres = parametres ? std::move(*parametres) : modele_.schema_offert(),
                    .effet = domain::Effet::ECRITURE,
                    .avertissement = std::nullopt};
}

SpecOutil OutilDeDeroule::spec() const { return spec_; }

std::optional<std::string> OutilDeDeroule::valider(const Json& arguments) const { return modele_.valider(arguments); }

// Declares the "path" argument as a write target. A missing, empty or non-text path gives no
// target.
std::vector<Cible> OutilDeDeroule::cibles(const Json& arguments) const {
  if (!arguments.is_object()) return {};
  const auto chemin = arguments.find("path");
  if (chemin == arguments.end() || !chemin->is_string() || chemin->get_ref<const std::string&>().empty()) return {};
  return {Cible{.chemin = chemin->get<std::string>(), .niveau = domain::Niveau::ECRITURE}};
}

std::optional<std::string> OutilDeDeroule::raison_d_accord(const Json& /*arguments*/,
                                                           const ContexteOutil& /*contexte*/) const {
  return std::nullopt;
}

ResultatOutil OutilDeDeroule::executer(const Json& arguments, const ContexteOutil& contexte) {
  return interprete_->executer(arguments, contexte);
}

// Only the start arguments need a lookup in the domain; the rest is copied from the end section of
// the sequence. The reading phase is left empty, with zero turns.
DerouleImpose impose_depuis(const Deroule& deroule, const Domaine& domaine) {
  return DerouleImpose{.outil = deroule.outil,
                       .arguments = domaine.capacite<Domaine::Famille::DEPART>(deroule.depart),
                       .outils_ensuite = deroule.fin.outils,
                       .consigne_ensuite = deroule.fin.consigne,
                       .tours_ensuite = domain::TOURS_ENSUITE,
                       .lecture = {},
                       .consigne_de_lecture = {},
                       .tours_de_lecture = 0};
}

}  // namespace orvalin::kernel::application
