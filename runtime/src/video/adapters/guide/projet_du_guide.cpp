// The folder video-project branch of the guided flow. Its capabilities read
// the play's state and the project through the driver; only the controls
// write, through their verdicts' values, and only the producer renders.
#include "video/adapters/guide/projet_du_guide.hpp"

#include <stdexcept>

#include "tools/tools.hpp"
#include "video/adapters/guide/matiere_du_guide.hpp"
#include "video/adapters/guide/valeurs_lues.hpp"
#include "video/adapters/projet/choix_du_projet.hpp"
#include "video/adapters/projet/compte_rendu_du_projet.hpp"
#include "video/adapters/projet/mesure.hpp"
#include "video/adapters/projet/projet_du_dossier.hpp"

namespace orvalin::video::adapters::guide {

namespace fs = std::filesystem;
using commun::Json;
using commun::JsonOrdonne;
using kernel::Element;
using kernel::Etat;
using kernel::Verdict;
using projet::Assemblage;
using projet::Bloc;
using projet::Etalonnage;
using projet::Mesure;

namespace {

// An absent key and a JSON null both come back as nullptr, so callers test a single pointer. The
// pointer aims into `etat.valeurs` and holds only while that value stays in place.
const JsonOrdonne* valeur(const Etat& etat, const char* cle) {
  const auto it = etat.valeurs.find(cle);
  return it == etat.valeurs.end() || it->is_null() ? nullptr : &*it;
}

// --- The calibration in the state ---

JsonOrdonne json_du_bloc(const Bloc& b) {
  JsonOrdonne imports = JsonOrdonne::array();
  for (const auto& [nom, module] : b.imports) imports.push_back(JsonOrdonne::array({nom, module}));
  return {{"nom", b.nom},
          {"jsx", b.jsx},
          {"imports", std::move(imports)},
          {"svg", b.svg},
          {"compte", b.compte},
          {"source", b.source},
          {"definitions", b.definitions},
          {"anime", b.anime},
          {"geste", b.geste},
          {"gestes", b.gestes},
          {"descriptions", b.descriptions},
          {"fichier", b.fichier}};
}

// Reads back what `json_du_bloc` wrote, so a field added to one must be added to the other under
// the same key. The defaults given to `value()` serve absent keys only.
Bloc bloc_du_json(const JsonOrdonne& j) {
  Bloc b;
  b.nom = lus::texte_de(j, "nom");
  b.jsx = lus::texte_de(j, "jsx");
  // An entry that is not exactly two strings is dropped and the others are kept: `["Img",
  // "remotion"]` passes, `["Img"]` does not.
  if (const auto it = j.find("imports"); it != j.end() && it->is_array())
    for (const auto& paire : *it)
      if (paire.is_array() && paire.size() == 2 && paire[0].is_string() && paire[1].is_string())
        b.imports.emplace_back(paire[0].get<std::string>(), paire[1].get<std::string>());
  b.svg = j.value("svg", false);
  b.compte = j.value("compte", 0);
  b.source = lus::texte_de(j, "source");
  b.definitions = lus::textes_de(j, "definitions");
  b.anime = j.value("anime", false);
  b.geste = lus::texte_de(j, "geste");
  b.gestes = lus::textes_de(j, "gestes");
  b.descriptions = lus::textes_de(j, "descriptions");
  b.fichier = lus::texte_de(j, "fichier");
  return b;
}

JsonOrdonne json_de_la_mesure(const Mesure& m) {
  return {{"nature", m.nature},
          {"cadre", m.cadre},
          {"couverture", m.couverture},
          {"luminance", m.luminance},
          {"sommets", m.sommets}};
}

Mesure mesure_du_json(const JsonOrdonne& j) {
  Mesure m;
  m.nature = lus::texte_de(j, "nature");
  // The frame is taken only when it has exactly four items; otherwise the field keeps its initial
  // value. A non-integer item becomes 0: [10, 20.5, 300, 400] reads as 10, 0, 300, 400.
  if (const auto it = j.find("cadre"); it != j.end() && it->is_array() && it->size() == 4)
    for (std::size_t i = 0; i < 4; ++i) m.cadre[i] = (*it)[i].is_number_integer() ? (*it)[i].get<int>() : 0;
  m.couverture = j.value("couverture", 0.0);
  m.luminance = j.value("luminance", 0.0);
  // A non-integer item becomes -1 instead of being skipped, so the items after it keep their rank:
  // [12, null, 40] gives 12, -1, 40.
  if (const auto it = j.find("sommets"); it != j.end() && it->is_array())
    for (const auto& h : *it) m.sommets.push_back(h.is_number_integer() ? h.get<int>() : -1);
  return m;
}

}  // namespace

// Blocks and measures go into two objects keyed by the same kind of id, which `etalonnage_du_json`
// walks back into its maps. Without a path, `planche` is written as null rather than left out.
JsonOrdonne json_de_l_etalonnage(const Etalonnage& e, const std::optional<fs::path>& planche) {
  JsonOrdonne blocs = JsonOrdonne::object();
  for (const auto& [id, b] : e.blocs) blocs[id] = json_du_bloc(b);
  JsonOrdonne mesures = JsonOrdonne::object();
  for (const auto& [id, m] : e.mesures) mesures[id] = json_de_la_mesure(m);
  return {{"blocs", std::move(blocs)},
          {"mesures", std::move(mesures)},
          {"planche", planche ? JsonOrdonne(planche->string()) : JsonOrdonne()}};
}

// Anything but an object gives an empty calibration, and a missing section leaves its map empty,
// so callers need no error path.
Etalonnage etalonnage_du_json(const JsonOrdonne& j) {
  Etalonnage e;
  if (!j.is_object()) return e;
  if (const auto it = j.find("blocs"); it != j.end() && it->is_object())
    for (auto b = it->begin(); b != it->end(); ++b) e.blocs[b.key()] = bloc_du_json(b.value());
  if (const auto it = j.find("mesures"); it != j.end() && it->is_object())
    for (auto m = it->begin(); m != it->end(); ++m) e.mesures[m.key()] = mesure_du_json(m.value());
  // The sheet stays a file: the views open it when the model sees images.
  return e;
}

}  // namespace orvalin::video::adapters::guide

namespace orvalin::video::adapters::guide {

namespace {

using projet::ProjetDuDossier;

// `jalon` indexes `JALONS_DU_PROJET` without a bounds check and is also the count reported, so it
// must stay between 0 and 3. Calling with 2 reports 2 out of 4 with the label "l'assemblage".
void avancer(const Etat& etat, std::size_t jalon) {
  etat.contexte.avancer(static_cast<std::int64_t>(jalon), static_cast<std::int64_t>(JALONS_DU_PROJET.size()),
                        std::string(JALONS_DU_PROJET[jalon]));
}

// Becomes true once `video.etalonner` has stored its result. A failed calibration writes only
// `projet_motif`, so conditions built on this one stay false.
bool a_l_etalonnage(const Etat& etat) {
  const JsonOrdonne* e = valeur(etat, "etalonnage");
  return e && e->is_object();
}

// The calibration is rebuilt from JSON at each call; keep the result in a local when it is needed
// more than once.
Etalonnage etalonnage_de(const Etat& etat) {
  const JsonOrdonne* e = valeur(etat, "etalonnage");
  return e ? etalonnage_du_json(*e) : Etalonnage{};
}

// Takes the path straight from the state, because `etalonnage_du_json` leaves the sheet out. An
// empty path counts as no sheet.
std::optional<fs::path> planche_de(const Etat& etat) {
  const JsonOrdonne* e = valeur(etat, "etalonnage");
  const std::string chemin = e ? lus::texte_de(*e, "planche") : std::string();
  if (chemin.empty()) return std::nullopt;
  return fs::path(chemin);
}

std::vector<JsonOrdonne> notes_de(const Etat& etat) {
  const JsonOrdonne* notes = valeur(etat, "notes");
  return notes ? projet::toutes_les_notes(*notes) : std::vector<JsonOrdonne>{};
}

// The stored card is checked again at each read against the notes the state holds now, so a change
// to `notes` can alter or remove the card that later steps see.
std::optional<projet::Carte> carte_de(const Etat& etat) {
  const JsonOrdonne* carte = valeur(etat, "carte");
  if (!carte) return std::nullopt;
  return projet::carte_valable(*carte, notes_de(etat));
}

JsonOrdonne json_de_l_assemblage(const Assemblage& a) {
  JsonOrdonne stills = JsonOrdonne::array();
  for (const auto& s : a.stills) stills.push_back(s.string());
  return {{"nom", a.nom}, {"fichier", a.fichier.string()}, {"stills", std::move(stills)}};
}

// Counterpart of `json_de_l_assemblage`: paths travel as text and the stills keep their order. The
// braces fill the fields by position, so reordering the struct's members would break this line.
std::optional<Assemblage> assemblage_de(const Etat& etat) {
  const JsonOrdonne* a = valeur(etat, "assemblage");
  if (!a || !a->is_object()) return std::nullopt;
  Assemblage assemblage{lus::texte_de(*a, "nom"), lus::texte_de(*a, "fichier"), {}};
  for (const auto& s : lus::textes_de(*a, "stills")) assemblage.stills.emplace_back(s);
  return assemblage;
}

// Converted from the ordered JSON to `Json` so that `video.reassembler` can compare the list
// directly with the scenes it has just validated. Gives an empty list before the first assembly.
std::vector<Json> scenes_assemblees(const Etat& etat) {
  std::vector<Json> scenes;
  const JsonOrdonne* s = valeur(etat, "scenes_assemblees");
  if (s && s->is_array())
    for (const auto& scene : *s) scenes.push_back(Json(scene));
  return scenes;
}

// The ids of the calibration's backgrounds as a list: ['B1', 'B4'].
std::string liste_des_fonds(const Etalonnage& etalonnage) {
  std::vector<std::string> ids;
  for (const auto& id : etalonnage.de_nature(projet::FOND)) ids.push_back("'" + id + "'");
  return "[" + commun::joindre(ids, ", ") + "]";
}

// A file that cannot be decoded and a view that cannot be built both give nullopt, so the caller
// simply shows no image.
std::optional<kernel::ImageVue> vue_d_un_fichier(const fs::path& chemin, std::string source) {
  auto pixels = tools::pixels_droits(chemin, 3);
  if (!pixels) return std::nullopt;
  auto vue = tools::image_vue(knowledge::ImageRgb{pixels->largeur, pixels->hauteur, std::move(pixels->pixels)},
                              std::move(source));
  if (!vue) return std::nullopt;
  return std::move(*vue);
}

// Assembly from the scenes answer under `cle`.
Verdict assembler_depuis(const Etat& etat, const char* cle, const ProjetDuDossier& driver) {
  // A missing answer is treated as an empty object and meets the same checks as a real one. `vide`
  // is a named local because the reference below may bind to it for the rest of the function.
  const JsonOrdonne* reponse = valeur(etat, cle);
  const JsonOrdonne vide = JsonOrdonne::object();
  const JsonOrdonne& scenes_donnees = reponse ? *reponse : vide;
  Verdict v;
  // Overlong titles are refused only while `titres_refuses` is not set. The refusal sets it, so a
  // later answer whose titles are still too long goes on to assembly instead of being refused
  // again.
  if (const std::string trop_longs = projet::titres_trop_longs(scenes_donnees);
      !trop_longs.empty() && !lus::booleen_de(etat.valeurs, "titres_refuses")) {
    v.ok = false;
    v.motif = trop_longs;
    v.valeurs["titres_refuses"] = true;
    return v;
  }
  const Etalonnage etalonnage = etalonnage_de(etat);
  // Scenes are validated against the calibration before the driver is called, so an unusable
  // answer costs no rendering, and the reason names the backgrounds that may be chosen.
  const auto scenes = projet::scenes_valables(scenes_donnees, etalonnage);
  if (!scenes) {
    v.ok = false;
    v.motif = "give exactly 3 scenes, each with a fond among " + liste_des_fonds(etalonnage);
    return v;
  }
  // Placed after both refusals, so progress does not move to the assembly for an answer that was
  // turned down.
  avancer(etat, 2);
  const auto assemblage = driver.assembler(lus::texte_de(etat.valeurs, "projet_lieu"), lus::texte_de(etat.valeurs, "projet_nom"), *scenes,
                                           etalonnage, etat.contexte, carte_de(etat));
  if (!assemblage) {
    v.ok = false;
    v.motif = "the project did not render the composition: " + assemblage.erreur();
    return v;
  }
  // The validated scenes are stored, not the raw answer. They are written together with
  // `assemblage`, and only on success, so the two keys describe the same composition.
  JsonOrdonne assemblees = JsonOrdonne::array();
  for (const auto& s : *scenes) assemblees.push_back(JsonOrdonne(s));
  v.valeurs["assemblage"] = json_de_l_assemblage(*assemblage);
  v.valeurs["scenes_assemblees"] = std::move(assemblees);
  return v;
}

}  // namespace

// Registers the branch's capabilities in `d`. The controls and the producer hold the driver by
// shared pointer, so it outlives this call and is the same one for calibration, assembly and
// rendering.
void ajouter_le_projet(kernel::Domaine& d, const OptionsDesCapacites& options) {
  const std::shared_ptr<ProjetDuDossier> driver =
      options.projet ? options.projet : std::make_shared<ProjetDuDossier>(nullptr, projet::OptionsDuProjet{.dossier_local = {}, .moteur = options.moteur});
  // `at` throws when the condition is not there, so `video.motion_design` must be registered
  // before this function runs. It is tested first below, which spares the search for a project
  // when the request is not for motion design.
  const auto motion = d.conditions.at("video.motion_design");
  d.conditions["video.a_un_projet"] = [motion](const Etat& etat) {
    return motion(etat) && ProjetDuDossier::trouver(inventaire_de_l_etat(etat)).has_value();
  };
  // No path here marks the verdict as refused: a calibration failure is recorded in
  // `projet_motif`, and finding no project writes nothing.
  d.controles["video.etalonner"] = [driver](const Etat& etat) {
    Verdict v;
    const auto lieu = ProjetDuDossier::trouver(inventaire_de_l_etat(etat));
    if (!lieu) return v;
    avancer(etat, 0);
    // The stop signal is copied into the callback, which therefore keeps no reference to `etat`.
    const auto arret = etat.contexte.arret;
    auto etalonnage = driver->etalonner(*lieu, etat.contexte.run_id, [arret] { return arret.est_leve(); });
    if (!etalonnage) {
      v.valeurs["projet_motif"] = lieu->string() + ": " + etalonnage.erreur();
      return v;
    }
    avancer(etat, 1);
    // The sheet is kept as a file beside the calibration's frames: the state
    // holds text, and only a model that sees images opens it.
    std::optional<fs::path> planche;
    // The path is kept only when the PNG was both encoded and written. If either fails, the
    // calibration is still stored, with a null sheet.
    if (etalonnage->planche) {
      const fs::path chemin = *lieu / "out" / projet::PLANCHE_DE_L_ETALONNAGE;
      if (auto png = tools::png_rgb(*etalonnage->planche, 72); png && commun::ecrire_atomiquement(chemin, *png))
        planche = chemin;
    }
    // `projet_lieu` and `projet_nom` are what `assembler_depuis` hands to the driver. The free
    // name is chosen once, here, so a second assembly reuses the name of the first instead of
    // taking another.
    v.valeurs["projet_lieu"] = lieu->string();
    v.valeurs["etalonnage"] = json_de_l_etalonnage(*etalonnage, planche);
    v.valeurs["projet_nom"] = ProjetDuDossier::nom_libre(*lieu);
    return v;
  };
  d.conditions["video.projet_pret"] = a_l_etalonnage;
  // Each element's value is the bare path, which `video.notee` uses as the source of the notes;
  // the document's text is carried only in its quoted form.
  d.listes["video.documents_a_noter"] = [](const Etat& etat) {
    std::vector<Element> elements;
    for (const auto& [chemin, texte_lu] : documents_lus(etat)) {
      Element e;
      e.valeur = chemin;
      e.texte = kernel::donnee_citee(texte_lu, chemin);
      elements.push_back(std::move(e));
    }
    return elements;
  };
  d.schemas.insert_or_assign("video.note", kernel::Domaine::Schema([](const Etat&) { return projet::schema_de_la_note(); }));
  d.lectures["video.notee"] = [](const Etat&, const Element& element, const std::optional<JsonOrdonne>& reponse) {
    JsonOrdonne notes = JsonOrdonne::array();
    const std::string chemin = element.valeur.is_string() ? element.valeur.get<std::string>() : std::string();
    for (auto& note : projet::notes_du_document(reponse, chemin)) notes.push_back(std::move(note));
    return notes;
  };
  // The calibration is tested first, then at least two notes are required: a single note gives no
  // proof card.
  d.conditions["video.a_des_notes"] = [](const Etat& etat) {
    return a_l_etalonnage(etat) && notes_de(etat).size() >= 2;
  };
  d.sources["video.notes"] = [](const Etat& etat) {
    return std::string(NOTES) + "\n" + projet::liste_des_notes(notes_de(etat));
  };
  // The schema is built when asked for, from the notes then in the state, so it must be requested
  // after the notes are gathered.
  d.schemas.insert_or_assign("video.carte", kernel::Domaine::Schema([](const Etat& etat) {
                               return projet::schema_de_la_carte(notes_de(etat));
                             }));
  // Gives an empty text when there is no valid card. Otherwise the title comes first, then one
  // line per entry with its kind and source file in brackets.
  d.sources["video.carte_choisie"] = [](const Etat& etat) -> std::string {
    const auto carte = carte_de(etat);
    if (!carte) return {};
    std::string texte_de_la_carte = std::string(CARTE) + "\n" + carte->titre;
    for (const auto& l : carte->lignes)
      texte_de_la_carte += "\n- " + l.libelle + ": " + l.valeur + " (" + l.genre + ", " + l.source + ")";
    return texte_de_la_carte;
  };
  d.sources["video.blocs"] = [](const Etat& etat) {
    return std::string(BLOCS) + "\n" + etalonnage_de(etat).liste();
  };
  // The file is opened only at this point. A missing or undecodable sheet gives an empty list,
  // while `video.blocs` still describes the blocks in text.
  d.vues["video.planche_des_blocs"] = [](const Etat& etat) {
    std::vector<kernel::ImageVue> vues;
    if (const auto planche = planche_de(etat))
      if (auto vue = vue_d_un_fichier(*planche, "the project's building blocks")) vues.push_back(std::move(*vue));
    return vues;
  };
  d.schemas.insert_or_assign("video.scenes_du_projet", kernel::Domaine::Schema([](const Etat& etat) {
                               return projet::schema_des_scenes(etalonnage_de(etat));
                             }));
  d.controles["video.assembler"] = [driver](const Etat& etat) {
    return assembler_depuis(etat, "scenes_du_projet", *driver);
  };
  // Needs an assembly to look at and a model that sees images, since the second look rests on the
  // rendered frames.
  d.conditions["video.projet_regarde"] = [](const Etat& etat) {
    return assemblage_de(etat).has_value() && etat.capacites.vision;
  };
  // The `replace` handler puts a replacement character where a string holds invalid UTF-8; the
  // default handler would throw and end the step.
  d.sources["video.scenes_choisies"] = [](const Etat& etat) {
    const JsonOrdonne* s = valeur(etat, "scenes_assemblees");
    const JsonOrdonne scenes{{"scenes", s && s->is_array() ? *s : JsonOrdonne::array()}};
    return std::string(SCENES_CHOISIES) + "\n" + scenes.dump(-1, ' ', false, JsonOrdonne::error_handler_t::replace);
  };
  // `moteur` is captured by value because `options` is only a reference and may be gone when the
  // view is asked for. The sheet is tested twice: once for a failed call, once for a call that
  // gave no image.
  d.vues["video.stills_du_projet"] = [moteur = options.moteur](const Etat& etat) {
    std::vector<kernel::ImageVue> vues;
    const auto assemblage = assemblage_de(etat);
    if (!assemblage) return vues;
    auto planche = projet::planche_des_stills(assemblage->stills, *moteur);
    if (!planche || !*planche) return vues;
    if (auto vue = tools::image_vue(**planche, assemblage->nom + ", one frame per scene")) vues.push_back(std::move(*vue));
    return vues;
  };
  // The second look can only improve on the first assembly. Invalid or unchanged scenes return an
  // empty verdict without rendering again, and a failed assembly has its whole verdict dropped,
  // reason and values included, so the state still points to the first one.
  d.controles["video.reassembler"] = [driver](const Etat& etat) {
    const JsonOrdonne* regard = valeur(etat, "regard");
    const auto scenes = projet::scenes_valables(regard ? *regard : JsonOrdonne::object(), etalonnage_de(etat));
    if (!scenes || *scenes == scenes_assemblees(etat)) return Verdict{};
    Verdict v = assembler_depuis(etat, "regard", *driver);
    return v.ok ? v : Verdict{};
  };
  // Rendering requires a stored assembly, and its absence is thrown as an error rather than
  // reported as a result.
  d.producteurs["video.rendre_le_projet"] = [driver](const Etat& etat) {
    avancer(etat, 3);
    const auto assemblage = assemblage_de(etat);
    if (!assemblage) throw std::runtime_error("video.rendre_le_projet : « assemblage » manque dans l'état");
    const fs::path lieu = lus::texte_de(etat.valeurs, "projet_lieu");
    kernel::ResultatOutil rendu = driver->rendre(lieu, assemblage->nom, lus::texte_de(etat.valeurs, "video"), etat.contexte);
    // A failed render is returned as it is, so no report is written and no file is announced as
    // produced.
    if (!rendu.ok) return rendu;
    kernel::ResultatOutil resultat;
    resultat.ok = true;
    resultat.mutation = true;
    resultat.contenu = projet::compte_rendu_du_projet(lieu, lus::texte_de(etat.valeurs, "dossier"), *assemblage, scenes_assemblees(etat),
                                                      etalonnage_de(etat), documents_lus(etat), carte_de(etat)) +
                       "\n" + rendu.contenu;
    // The composition's source file is listed ahead of the rendered files. The moves below empty
    // `rendu`, so its text has to be read before them, as it is above.
    resultat.fichiers_produits.push_back(assemblage->fichier.string());
    for (auto& f : rendu.fichiers_produits) resultat.fichiers_produits.push_back(std::move(f));
    resultat.images = std::move(rendu.images);
    return resultat;
  };
}

}  // namespace orvalin::video::adapters::guide
