/*
 * Pins down how loosely written video contents are repaired, from small text helpers up to a whole
 * JSON mapping. The first group calls the helpers directly on texts, figures, template names and
 * photo captions. The second passes complete contents through normaliser_contenu, which returns
 * the repaired content with notes on what it changed or left out. Each test builds its own data,
 * so the tests can run in any order. Many notes are compared word for word, so rewording a message
 * in the repair breaks tests here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kernel/kernel.hpp"
#include "video/video.hpp"

namespace {

using orvalin::commun::Json;
using orvalin::commun::JsonOrdonne;
using namespace orvalin::video;

using Notes = std::vector<std::string>;

// sans_accents also lowers the case and can lengthen a text, since "ß" becomes "ss". cle_pliee
// goes further and makes a key: outer spaces go, and a run of spaces, hyphens or slashes gives one
// underscore, so the three characters " / " count once.
TEST(VideoReparationTextes, sans_accents_plie_et_retire_les_marques) {
  EXPECT_EQ(sans_accents("Réseaux"), "reseaux");
  EXPECT_EQ(sans_accents("ÉTÉ à Noël"), "ete a noel");
  EXPECT_EQ(sans_accents("Straße"), "strasse");
  EXPECT_EQ(cle_pliee("  Sous-titre "), "sous_titre");
  EXPECT_EQ(cle_pliee("call to  action"), "call_to_action");
  EXPECT_EQ(cle_pliee("Photo / Avant"), "photo_avant");
  EXPECT_EQ(cle_pliee("Année création"), "annee_creation");
}

TEST(VideoReparationTextes, court_est_la_coupe_du_moteur) {
  for (const auto& [texte, limite] :
       std::vector<std::pair<std::string, int>>{{"Demandez votre devis gratuit dès aujourd'hui", 30},
                                                {"Peinture Dudirive Vizudi Nantes", 15},
                                                {"Sansespacesdutout", 5},
                                                {"court", 10},
                                                {"Un mot, puis", 8}}) {
    // The kernel's cut is the reference, so the two functions must change together. The text is
    // streamed to tell which pair failed.
    EXPECT_EQ(court(texte, limite), orvalin::kernel::couper_au_mot(texte, limite)) << texte;
  }
  // The kept text has 28 characters. The bound of 30 falls inside "dès", so the cut goes back to
  // the end of the word before.
  EXPECT_EQ(court("Demandez votre devis gratuit dès aujourd'hui", 30), "Demandez votre devis gratuit");
  // A word that ends exactly at the bound drops with the rest.
  EXPECT_EQ(court("Peinture Dudirive Vizudi", 17), "Peinture");
}

TEST(VideoReparationTextes, morceaux_d_une_liste_ecrite) {
  // Bullets of different kinds may mix in one text. The mark at the head of a piece and the full
  // stop at its end are both removed.
  EXPECT_EQ(morceaux("1. Peinture; 2) Sols\n• Murs."), (std::vector<std::string>{"Peinture", "Sols", "Murs"}));
  EXPECT_EQ(morceaux("- Devis\r\n* Chantier,\r\r— Réception"),
            (std::vector<std::string>{"Devis", "Chantier", "Réception"}));
  // A number without its "." or ")" is no bullet, nor are three digits.
  EXPECT_EQ(morceaux("3 jours\n100. fois"), (std::vector<std::string>{"3 jours", "100. fois"}));
  // A hyphen set against a digit is a minus sign and stays, unlike the "- " before "Devis" above.
  EXPECT_EQ(morceaux("-5 %"), std::vector<std::string>{"-5 %"});
  // Pieces made of nothing but spaces and punctuation vanish instead of giving empty strings.
  EXPECT_TRUE(morceaux(" ;\n . , ").empty());
}

TEST(VideoReparationTextes, lit_les_nombres_ecrits) {
  struct Cas {
    const char* texte;
    // An empty value marks a text that must be refused.
    std::optional<double> valeur;
    int decimales;
  };
  // One separator followed by exactly three digits groups thousands, so "0,125" reads as 125 while
  // "1,25" reads as 1.25. Narrow and plain no-break spaces group too. The count of decimals stops
  // at 2 even when the value keeps more, as with 3.14159. Mixed or repeated separators that fit
  // neither reading are refused.
  for (const Cas& c :
       {Cas{"1.250", 1250, 0}, Cas{"1,250", 1250, 0}, Cas{"0,125", 125, 0}, Cas{"1\u202F250\u00A0000", 1250000, 0},
        Cas{"1,25", 1.25, 2}, Cas{"3,14159", 3.14159, 2}, Cas{"4,5", 4.5, 1}, Cas{"48", 48, 0}, Cas{"-12", -12, 0},
        Cas{"+7.5", 7.5, 1}, Cas{"1.234,5", std::nullopt, 0}, Cas{"12.34.56", std::nullopt, 0}}) {
    const auto lu = nombre_du_texte(c.texte);
    // This must be an ASSERT: if one side alone held a value, going on would dereference an empty
    // optional below.
    ASSERT_EQ(lu.has_value(), c.valeur.has_value()) << c.texte;
    if (!lu) continue;
    EXPECT_DOUBLE_EQ(lu->valeur, *c.valeur) << c.texte;
    EXPECT_EQ(lu->decimales, c.decimales) << c.texte;
  }
}

TEST(VideoReparationTextes, chiffre_du_texte) {
  auto chiffre = [](double v, const char* u, const char* l, int d) {
    return Json{{"value", v}, {"unit", u}, {"label", l}, {"decimals", d}};
  };
  // The text is read from left to right as a number, then a known unit, then the label. The space
  // inside "1 250" belongs to the number.
  EXPECT_EQ(chiffre_du_texte("1 250 m² peints"), chiffre(1250, "m²", "peints", 0));
  EXPECT_EQ(chiffre_du_texte("98 % : clients satisfaits"), chiffre(98, "%", "clients satisfaits", 0));
  // The unit comes out in lower case, the dash before the label goes, and the single decimal of
  // "4,5" is counted.
  EXPECT_EQ(chiffre_du_texte("  4,5 KM – de pistes"), chiffre(4.5, "km", "de pistes", 1));
  // A unit may span two words, and a missing label is an empty string, not an absent key.
  EXPECT_EQ(chiffre_du_texte("300 SQ FT"), chiffre(300, "sq ft", "", 0));
  // A unit must end where its word ends.
  EXPECT_EQ(chiffre_du_texte("5 kms"), chiffre(5, "", "kms", 0));
  // "ans" is not among the units, so it becomes the label.
  EXPECT_EQ(chiffre_du_texte("12 ans"), chiffre(12, "", "ans", 0));
  EXPECT_EQ(chiffre_du_texte("-3 %"), chiffre(-3, "%", "", 0));
  // The value is always fractional.
  EXPECT_TRUE((*chiffre_du_texte("48 chantiers"))["value"].is_number_float());
  // A label is held to 60 characters, even when that cuts inside a word: 80 letters in, 60 out.
  EXPECT_EQ((*chiffre_du_texte("1 " + std::string(80, 'x')))["label"].get<std::string>().size(), 60u);
  // The text must open with a readable number. Words or a unit in front, a sign parted from its
  // digits, or mixed separators give no figure.
  for (const char* illisible : {"Plus de 20 ans", "", "m² 40", "1.234,5 m²", "+ 5"})
    EXPECT_FALSE(chiffre_du_texte(illisible).has_value()) << illisible;
}

TEST(VideoReparationTextes, lire_chiffres_d_un_texte_ou_d_une_liste) {
  // One text without list separators is split at its numbers, and the linking "et" does not stay
  // in the first label.
  const Json deux = *lire_chiffres(Json("1 250 abonnés et 48 villes"));
  ASSERT_EQ(deux.size(), 2u);
  EXPECT_EQ(deux[0]["label"], "abonnés");
  EXPECT_EQ(deux[1]["value"], 48.0);
  EXPECT_EQ(deux[1]["label"], "villes");
  // Words ahead of the first number are skipped here, whereas chiffre_du_texte refuses a text that
  // starts with "Plus de".
  const Json plus = *lire_chiffres(Json("Plus de 20 ans, 300 chantiers"));
  ASSERT_EQ(plus.size(), 2u);
  EXPECT_EQ(plus[0]["value"], 20.0);
  EXPECT_EQ(plus[0]["label"], "ans");
  EXPECT_EQ(plus[1]["label"], "chantiers");
  // Several pieces are not split again; unreadable ones drop.
  const Json pieces = *lire_chiffres(Json("1 250 m² peints ; 48 chantiers ; 1.234,5 m²"));
  ASSERT_EQ(pieces.size(), 2u);
  // A list: texts read, objects made figures, anything else kept for the validation.
  const Json liste = *lire_chiffres(Json::array({"12 ans", "rien", Json{{"Valeur", 5}}, 7, true}));
  // Five entries go in and "rien" alone drops, so the later ones move up by one index.
  ASSERT_EQ(liste.size(), 4u);
  // An object receives no default unit, label or decimals, unlike a figure read from a text.
  EXPECT_EQ(liste[1], (Json{{"value", 5}}));
  EXPECT_EQ(liste[2], 7);
  EXPECT_EQ(liste[3], true);
  // Neither a bare number nor a mapping is a list of figures, so the result is empty and not an
  // empty array.
  EXPECT_FALSE(lire_chiffres(Json(12)).has_value());
  EXPECT_FALSE(lire_chiffres(Json::object()).has_value());
}

TEST(VideoReparationTextes, objet_chiffre_et_pictogrammes_inconnus) {
  Json chiffres = *lire_chiffres(
      Json::array({Json{{"valeur", "98 %"}, {"libellé", "clients satisfaits"}, {"icone", "smile"}},
                   Json{{"value", "1 250 m² peints"}, {"unit", "m2"}, {"decimals", 1}, {"icon", "house"}},
                   Json{{"Value", 3}, {"label", "  " + std::string(70, 'a')}, {"unite", " ans "}, {"autre", 1}},
                   Json{{"value", "beaucoup"}, {"label", ""}}}));
  // A text under the value key is itself read as a figure: "98 %" supplies the value, the unit and
  // the decimals, while the label and icon come from the mapping.
  EXPECT_EQ(
      chiffres[0],
      (Json{{"value", 98.0}, {"unit", "%"}, {"label", "clients satisfaits"}, {"decimals", 0}, {"icon", "smile"}}));
  // What the mapping gives wins over what its text says.
  EXPECT_EQ(chiffres[1],
            (Json{{"value", 1250.0}, {"unit", "m2"}, {"label", "peints"}, {"decimals", 1}, {"icon", "house"}}));
  // Spaces are trimmed before the cut, so 60 letters remain and not 58.
  EXPECT_EQ(chiffres[2]["label"].get<std::string>(), std::string(60, 'a'));
  EXPECT_EQ(chiffres[2]["unit"], "ans");
  EXPECT_FALSE(chiffres[2].contains("autre"));
  // An unreadable value stays as written, while the blank label is removed.
  EXPECT_EQ(chiffres[3], (Json{{"value", "beaucoup"}}));

  Notes notes;
  // The icons are filtered in place and the same object is returned. The address check below would
  // fail if a copy came back.
  Json& meme = icones_connues(chiffres, notes);
  EXPECT_EQ(&meme, &chiffres);
  EXPECT_FALSE(chiffres[0].contains("icon"));
  EXPECT_EQ(chiffres[1]["icon"], "house");
  // One note for four figures: a known icon and a missing one are passed over in silence.
  EXPECT_EQ(notes, Notes{"icon « smile » hors des pictogrammes : retiré."});
}

TEST(VideoReparationTextes, nom_de_gabarit_et_reseaux) {
  // Names are compared after folding, so accents, case, slashes and outer underscores do not
  // matter.
  EXPECT_EQ(nom_de_gabarit(Json("Avant / Après")), "before_after");
  EXPECT_EQ(nom_de_gabarit(Json("Chiffres clés")), "key_figures");
  EXPECT_EQ(nom_de_gabarit(Json(" _Photo story_ ")), "photo_story");
  EXPECT_EQ(nom_de_gabarit(Json("Before & after")), "before_after");
  // An unknown name comes back exactly as written, capital included, and a value that is not text
  // comes back untouched.
  EXPECT_EQ(nom_de_gabarit(Json("Motion")), "Motion");
  EXPECT_EQ(nom_de_gabarit(Json(3)), 3);
  // The match is broad: "installation" holds "insta" and is expected to count.
  for (const char* oui : {"pour nos réseaux sociaux", "une vidéo pour Insta", "l'installation de la pompe",
                          "Reel TikTok", "mes Shorts YouTube"})
    EXPECT_TRUE(parle_des_reseaux(oui)) << oui;
  // "sociaux" alone is not enough to speak of networks.
  for (const char* non : {"pour notre site", "des avantages sociaux", ""}) EXPECT_FALSE(parle_des_reseaux(non)) << non;
}

TEST(VideoReparationTextes, legende_du_fichier) {
  struct Cas {
    const char* chemin;
    const char* legende;
  };
  // Folders, the last extension and a leading number go, separators become spaces and the first
  // letter is raised, "é" included. Backslashes part folders even in a path read on Linux. Camera
  // names, dates and bare numbers give an empty caption. The dot that opens ".cache" does not
  // start an extension.
  for (const Cas& c :
       {Cas{"C:\\Chantiers\\03-protection.jpg", "Protection"}, Cas{"/photos/facade-sud.png", "Facade sud"},
        Cas{"IMG_2034.JPG", ""}, Cas{"photo_2023_05_12.jpg", ""}, Cas{"chantier 12 bat 3 zone 4.jpg", ""},
        Cas{"2.jpg", ""}, Cas{"DSC 12.jpeg", ""}, Cas{"--__.jpg", ""}, Cas{"étage_2.final.jpg", "Étage 2 final"},
        Cas{"dossier/.cache", "Cache"}}) {
    EXPECT_EQ(legende_du_fichier(c.chemin), c.legende) << c.chemin;
  }
}

TEST(VideoReparationTextes, legendes_des_photos) {
  // Captions and photos are paired by index, and the last argument bounds the length. The empty
  // second caption is filled from "02-toiture".
  const auto r = legendes_des_photos({"Avant travaux", ""}, {"a/01.jpg", "a/02-toiture.jpg"}, 60);
  EXPECT_EQ(r.legendes, (std::vector<std::string>{"Avant travaux", "Toiture"}));
  EXPECT_EQ(r.notes, Notes{"1 légende(s) tirée(s) des noms de fichiers : Toiture ; donne points (une légende courte "
                           "par photo après la première) pour les tiennes."});
  // With no caption given and no usable file name, the photo still gets an entry, an empty one, so
  // the captions keep the same count as the photos.
  const auto sans = legendes_des_photos({}, {"IMG_2034.jpg"}, 60);
  EXPECT_EQ(sans.legendes, std::vector<std::string>{""});
  EXPECT_NE(sans.notes.at(0).find(": (étape sans légende) ;"), std::string::npos);
  // "Ponçage des murs et" has 19 characters but 20 bytes in UTF-8. Counted in bytes it would end
  // exactly at the bound and lose "et", so this case holds the count to characters.
  const auto longues = legendes_des_photos({"  Ponçage des murs et des plafonds  ", "Fin"}, {"a.jpg", "b.jpg"}, 20);
  EXPECT_EQ(longues.legendes, (std::vector<std::string>{"Ponçage des murs et", "Fin"}));
  EXPECT_EQ(longues.notes, Notes{"légende(s) raccourcie(s) à 20 signes : Ponçage des murs et."});
  EXPECT_TRUE(legendes_des_photos({"Un", "Deux"}, {"a.jpg", "b.jpg"}, 60).notes.empty());
}

// --- Repair of a whole content ------------------------------------------------------

TEST(VideoReparationContenu, alias_et_photos_en_liste_ecrite) {
  const Json donnees = {{"titre", "Dudirive Vizudi"}, {"photos", "- /chantier/avant.jpg\n- /chantier/apres.jpg"}};
  // The copy proves that the repair leaves its input unchanged.
  const Json copie = donnees;
  const auto [contenu, notes] = normaliser_contenu(donnees);
  EXPECT_EQ(donnees, copie);
  // With two photos and neither before nor after given, the pair is filled from the list, and the
  // list itself stays.
  EXPECT_EQ(contenu, (Json{{"title", "Dudirive Vizudi"},
                           {"images", {"/chantier/avant.jpg", "/chantier/apres.jpg"}},
                           {"before", "/chantier/avant.jpg"},
                           {"after", "/chantier/apres.jpg"}}));
  EXPECT_TRUE(notes.empty());
}

TEST(VideoReparationContenu, chiffres_ecrits_et_titre_absent) {
  const auto [contenu, notes] = normaliser_contenu(Json{{"figures", "1 250 m² peints ; 48 chantiers"}});
  EXPECT_EQ(contenu["figures"],
            (Json::array({Json{{"value", 1250.0}, {"unit", "m²"}, {"label", "peints"}, {"decimals", 0}},
                          Json{{"value", 48.0}, {"unit", ""}, {"label", "chantiers"}, {"decimals", 0}}})));
  // "Vidéo" is the last resort, taken here because the content holds nothing but figures.
  EXPECT_EQ(contenu["title"], "Vidéo");
  EXPECT_EQ(notes, Notes{"title absent : « Vidéo » pris à sa place."});
}

TEST(VideoReparationContenu, le_nom_exact_l_emporte_puis_le_premier) {
  // Json sorts its keys, so both spellings build the same mapping with "nom" first. The exact name
  // must win although it is met second.
  for (const Json& donnees : {Json{{"title", "B"}, {"nom", "A"}}, Json{{"nom", "A"}, {"title", "B"}}})
    EXPECT_EQ(normaliser_contenu(donnees).contenu["title"], "B");
  // In the order the mapping holds its entries.
  JsonOrdonne ordonne = JsonOrdonne::object();
  // Between two aliases the entry met first wins, which an ordered mapping makes visible.
  ordonne["titre"] = "A";
  ordonne["nom"] = "B";
  EXPECT_EQ(normaliser_contenu(ordonne).contenu["title"], "A");
  JsonOrdonne inverse = JsonOrdonne::object();
  inverse["nom"] = "B";
  inverse["titre"] = "A";
  inverse["title"] = "C";
  // The exact name wins even from the last place.
  EXPECT_EQ(normaliser_contenu(inverse).contenu["title"], "C");
  EXPECT_EQ(normaliser_contenu(JsonOrdonne{{"nom", "B"}, {"titre", "A"}}).contenu["title"], "B");
}

TEST(VideoReparationContenu, champs_inconnus_vides_et_noms_plies) {
  const auto [contenu, notes] = normaliser_contenu(Json{{"Title", "Rénovation"},
                                                        {"call to action", "Appelez"},
                                                        {"Sous-titre", ""},
                                                        {"logo", nullptr},
                                                        {"points", Json::array()},
                                                        {"quote", Json::object()},
                                                        {"count_from", 0},
                                                        {"captions", false},
                                                        {"couleur de fond", "#000000"}});
  // An empty text, a null and an empty list are dropped without a note. An empty object, 0 and
  // false are real values and stay. "captions" is an alias of points, which is where its false
  // ends up.
  EXPECT_EQ(contenu, (Json{{"title", "Rénovation"},
                           {"call_to_action", "Appelez"},
                           {"quote", Json::object()},
                           {"count_from", 0},
                           {"points", false}}));
  EXPECT_EQ(notes, Notes{"champ « couleur de fond » inconnu des gabarits : ignoré."});
}

TEST(VideoReparationContenu, formes_des_listes) {
  Json points = Json::array();
  // The long run of x makes each point exceed its bound, so the cut at a word leaves just "Point
  // 1".
  for (int i = 1; i <= 9; ++i) points.push_back("Point " + std::to_string(i) + " " + std::string(100, 'x'));
  // A blank label does not count, so the next usable key gives the text, trimmed.
  points[1] = Json{{"label", "  "}, {"title", " Titre du point "}};
  points[2] = 42;
  points[3] = Json{{"autre", "rien"}};
  const auto [contenu, notes] = normaliser_contenu(Json{
      {"title", "T"},
      {"points", points},
      {"images", Json::array({Json{{"src", "/a.jpg"}}, Json{{"chemin", "/b.jpg"}, {"path", "/c.jpg"}}, " /d.jpg "})},
      {"before", "/x.jpg"}});
  // Nine points go in, and the object without a known key drops out. "Point 5" therefore stands at
  // index 3 below.
  ASSERT_EQ(contenu["points"].size(), 8u);
  EXPECT_EQ(contenu["points"][0], "Point 1");
  EXPECT_EQ(contenu["points"][1], "Titre du point");
  EXPECT_EQ(contenu["points"][2], "42");
  EXPECT_EQ(contenu["points"][3], "Point 5");
  // When an object holds both "chemin" and "path", "path" wins.
  EXPECT_EQ(contenu["images"], (Json{"/a.jpg", "/c.jpg", "/d.jpg"}));
  // A before already given keeps the images where they are.
  EXPECT_FALSE(contenu.contains("after"));
  // Shortened points and the dropped one leave no note, unlike a shortened call_to_action.
  EXPECT_TRUE(notes.empty());
  // Another kind of value is left for the validation.
  EXPECT_EQ(normaliser_contenu(Json{{"title", "T"}, {"points", 3}}).contenu["points"], 3);
}

TEST(VideoReparationContenu, textes_trop_longs_couleur_et_theme) {
  const auto [contenu, notes] = normaliser_contenu(Json{{"title", "T"},
                                                        {"cta", "Demandez votre devis gratuit dès aujourd'hui"},
                                                        {"company", "  Peinture Martin  "},
                                                        {"brand_color", "bleu"},
                                                        {"theme", "sombre"}});
  EXPECT_EQ(contenu["call_to_action"], "Demandez votre devis gratuit");
  // A text within its bound is kept as it is, outer spaces included.
  EXPECT_EQ(contenu["company"], "  Peinture Martin  ");
  EXPECT_FALSE(contenu.contains("brand_color"));
  // The unusable theme goes without a note, while the unusable colour is reported.
  EXPECT_FALSE(contenu.contains("theme"));
  EXPECT_EQ(notes, (Notes{"call_to_action raccourci à 30 signes.", "brand_color hors #RRGGBB : ignorée."}));
  // Both cases of hexadecimal digits pass, and the colour is kept as written.
  for (const char* bonne : {"#1d4ed8", "#1D4ED8"})
    EXPECT_EQ(normaliser_contenu(Json{{"title", "T"}, {"couleur", bonne}}).contenu["brand_color"], bonne);
  // Five digits, a number and a missing "#" all end in the same note.
  for (const Json& mauvaise : {Json("#12345"), Json(12), Json("1D4ED8")})
    EXPECT_EQ(normaliser_contenu(Json{{"title", "T"}, {"brand_color", mauvaise}}).notes,
              Notes{"brand_color hors #RRGGBB : ignorée."});
}

TEST(VideoReparationContenu, valeurs_fermees_et_langue) {
  const auto [contenu, notes] = normaliser_contenu(Json{{"title", "T"},
                                                        {"style", "calme"},
                                                        {"destination", "réseaux sociaux"},
                                                        {"format", "  square "},
                                                        {"langue", "Anglais"}});
  EXPECT_FALSE(contenu.contains("style"));
  EXPECT_FALSE(contenu.contains("destination"));
  EXPECT_EQ(contenu["format"], "square");
  EXPECT_EQ(contenu["language"], "en");
  // "calme" is not translated to "calm": it is removed and the note lists the accepted values. The
  // notes follow the repair's own order of fields, since the sorted mapping holds destination
  // before style.
  EXPECT_EQ(notes, (Notes{"style « calme » hors des valeurs (calm, bold, elegant, natural, tech, festive, warm, "
                          "sober) : défaut du code.",
                          "destination « réseaux sociaux » hors des valeurs (social, web, presentation) : défaut du "
                          "code."}));
  EXPECT_EQ(normaliser_contenu(Json{{"title", "T"}, {"style", "calm"}}).contenu["style"], "calm");
  // The match is exact on case, so "Calm" is refused.
  EXPECT_EQ(normaliser_contenu(Json{{"title", "T"}, {"style", "Calm"}}).notes.size(), 1u);
  // A style that is not text, a blank format and an unknown language disappear without a note.
  const auto muet = normaliser_contenu(Json{{"title", "T"}, {"style", 3}, {"format", "  "}, {"language", "Deutsch"}});
  EXPECT_EQ(muet.contenu, (Json{{"title", "T"}}));
  EXPECT_TRUE(muet.notes.empty());
  EXPECT_EQ(normaliser_contenu(Json{{"title", "T"}, {"lang", "Français"}}).contenu["language"], "fr");
  EXPECT_EQ(normaliser_contenu(Json{{"title", "T"}, {"language", "english"}}).contenu["language"], "en");
  // A language that is not text stays in the content, where such a style is removed.
  EXPECT_EQ(normaliser_contenu(Json{{"title", "T"}, {"language", 2}}).contenu["language"], 2);
}

TEST(VideoReparationContenu, titre_pris_ailleurs) {
  // A title made of spaces counts as absent. The subtitle comes before the place and is trimmed.
  const auto r = normaliser_contenu(Json{{"title", "   "}, {"subtitle", " Rénovation "}, {"ville", "Nantes"}});
  EXPECT_EQ(r.contenu["title"], "Rénovation");
  EXPECT_EQ(r.notes, Notes{"title absent : « Rénovation » pris à sa place."});
  // A title that is not text is replaced as well.
  EXPECT_EQ(normaliser_contenu(Json{{"title", 5}, {"lieu", "Nantes"}}).contenu["title"], "Nantes");
}

TEST(VideoReparationContenu, un_contenu_ordonne_garde_son_ordre) {
  JsonOrdonne donnees = JsonOrdonne::object();
  // The icon is written before the value so that the order of the fields can be checked too.
  donnees["chiffres"] = JsonOrdonne::array({JsonOrdonne{{"icone", "star"}, {"valeur", "48 chantiers"}}});
  donnees["nom"] = "Martin";
  donnees["ville"] = "Nantes";
  const auto [contenu, notes] = normaliser_contenu(donnees);
  std::vector<std::string> cles;
  for (auto it = contenu.begin(); it != contenu.end(); ++it) cles.push_back(it.key());
  // Aliases are renamed where they stand, so "figures" stays ahead of "title".
  EXPECT_EQ(cles, (std::vector<std::string>{"figures", "title", "place"}));
  std::vector<std::string> champs;
  for (auto it = contenu["figures"][0].begin(); it != contenu["figures"][0].end(); ++it) champs.push_back(it.key());
  // Fields read out of the value's text are added after those already there. The text has no unit,
  // so no unit key appears.
  EXPECT_EQ(champs, (std::vector<std::string>{"icon", "value", "label", "decimals"}));
  EXPECT_TRUE(notes.empty());
}

TEST(VideoReparationContenu, une_seconde_reparation_ne_change_rien) {
  // The input calls for many repairs at once, such as aliases, figures, long texts and a missing
  // title, so that the second pass meets the output of each.
  const Json donnees = {{"Titre", ""},
                        {"entreprise", "Peinture Martin"},
                        {"chiffres", Json::array({Json{{"valeur", "98 %"}, {"icone", "smile"}}, "1 250 m² peints"})},
                        {"points", "1. Préparation\n2. Peinture " + std::string(100, 'y')},
                        {"photos", Json::array({"/a.jpg", "/b.jpg", "/c.jpg"})},
                        {"slogan", std::string(150, 'z') + " fin"},
                        {"style", "warm"},
                        {"langue", "fr-FR"}};
  const auto premiere = normaliser_contenu(donnees);
  // Without a note from the first pass, the silence of the second would prove little.
  EXPECT_FALSE(premiere.notes.empty());
  const auto seconde = normaliser_contenu(premiere.contenu);
  EXPECT_EQ(seconde.contenu, premiere.contenu);
  // The streamed message is evaluated on failure alone, so front() is not called on an empty list.
  EXPECT_TRUE(seconde.notes.empty()) << seconde.notes.front();
  // A content that is not a mapping comes back unchanged and without notes.
  for (const Json& autre : {Json(3), Json("texte"), Json::array({1})}) {
    const auto r = normaliser_contenu(autre);
    EXPECT_EQ(r.contenu, autre);
    EXPECT_TRUE(r.notes.empty());
  }
}

}  // namespace
