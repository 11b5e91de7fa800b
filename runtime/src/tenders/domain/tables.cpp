#include "tenders/domain/tables.hpp"

#include <algorithm>


namespace orvalin::tenders::domain {

const std::vector<Famille> FAMILLES = {
    {"peinture", "Peinture", {"454421", "45441", "45432"},
     {"peinture", "peintures", "ravalement", "vitrerie", "revêtements muraux", "papier peint"}},
    {"nettoyage", "Nettoyage", {"9091", "90919", "9092"}, {"nettoyage", "propreté", "entretien des locaux", "vitres"}},
    {"gros_oeuvre", "Gros œuvre", {"4521", "45223", "452625", "45262"},
     {"gros œuvre", "gros-œuvre", "gros oeuvre", "maçonnerie", "béton armé"}},
    {"charpente_bois", "Charpente bois", {"452611", "45422"}, {"charpente", "ossature bois"}},
    {"couverture", "Couverture", {"452612", "45261", "452613"}, {"couverture", "toiture", "zinguerie"}},
    {"etancheite", "Étanchéité", {"4526142", "4526141", "453200"}, {"étanchéité", "etancheite"}},
    {"cvc", "Chauffage, ventilation, climatisation", {"45331", "50720", "50730", "42500"},
     {"chauffage", "ventilation", "climatisation", "cvc", "génie climatique", "chaufferie"}},
    {"plomberie", "Plomberie", {"45330", "45332", "4533"}, {"plomberie", "sanitaire", "sanitaires"}},
    {"electricite", "Électricité", {"4531", "50711", "45316"},
     {"électricité", "electricite", "courants forts", "courants faibles", "éclairage"}},
    {"menuiseries_exterieures", "Menuiseries extérieures", {"45421", "44221"},
     {"menuiseries extérieures", "menuiserie extérieure", "fenêtres", "huisseries"}},
    {"menuiseries_interieures", "Menuiseries intérieures", {"45421"},
     {"menuiseries intérieures", "menuiserie intérieure", "agencement"}},
    {"platrerie", "Plâtrerie", {"4541", "4542115"},
     {"plâtrerie", "platrerie", "cloisons", "doublages", "faux plafonds", "faux-plafonds"}},
    {"revetements_de_sols", "Revêtements de sols", {"454321", "45432", "45431"},
     {"revêtements de sols", "revêtement de sol", "sols souples", "parquet", "moquette"}},
    {"carrelage", "Carrelage", {"45431"}, {"carrelage", "faïence"}},
    {"serrurerie", "Serrurerie, métallerie", {"4542114", "44316", "45262"},
     {"serrurerie", "métallerie", "metallerie", "garde-corps"}},
    {"isolation_facades", "Isolation, façades", {"4532", "45443"}, {"isolation", "façade", "façades", "ite", "bardage"}},
    {"demolition", "Démolition", {"45111"}, {"démolition", "demolition", "curage", "déconstruction"}},
    {"desamiantage", "Désamiantage", {"4526266"}, {"désamiantage", "desamiantage", "amiante", "déplombage"}},
    {"vrd", "VRD", {"45233", "45232", "45112", "45111"}, {"vrd", "voirie", "réseaux", "terrassement", "assainissement"}},
    {"espaces_verts", "Espaces verts", {"7731", "4511271", "77311"},
     {"espaces verts", "élagage", "paysager", "paysagers", "tonte"}},
    {"batiment", "Bâtiment (tous corps d'état)", {"4521", "4526", "453", "454", "450000"},
     {"réhabilitation", "construction", "rénovation"}},
};

const Famille* famille(std::string_view id) {
  for (const auto& f : FAMILLES)
    if (f.id == id) return &f;
  return nullptr;
}

// Names as the official geographic code writes them; NUTS 2021 level 3.
const std::vector<Departement> DEPARTEMENTS = {
    {"01", "Ain", "FRK21"},
    {"02", "Aisne", "FRE21"},
    {"03", "Allier", "FRK11"},
    {"04", "Alpes-de-Haute-Provence", "FRL01"},
    {"05", "Hautes-Alpes", "FRL02"},
    {"06", "Alpes-Maritimes", "FRL03"},
    {"07", "Ardèche", "FRK22"},
    {"08", "Ardennes", "FRF21"},
    {"09", "Ariège", "FRJ21"},
    {"10", "Aube", "FRF22"},
    {"11", "Aude", "FRJ11"},
    {"12", "Aveyron", "FRJ22"},
    {"13", "Bouches-du-Rhône", "FRL04"},
    {"14", "Calvados", "FRD11"},
    {"15", "Cantal", "FRK12"},
    {"16", "Charente", "FRI31"},
    {"17", "Charente-Maritime", "FRI32"},
    {"18", "Cher", "FRB01"},
    {"19", "Corrèze", "FRI21"},
    {"2A", "Corse-du-Sud", "FRM01"},
    {"2B", "Haute-Corse", "FRM02"},
    {"21", "Côte-d'Or", "FRC11"},
    {"22", "Côtes-d'Armor", "FRH01"},
    {"23", "Creuse", "FRI22"},
    {"24", "Dordogne", "FRI11"},
    {"25", "Doubs", "FRC21"},
    {"26", "Drôme", "FRK23"},
    {"27", "Eure", "FRD21"},
    {"28", "Eure-et-Loir", "FRB02"},
    {"29", "Finistère", "FRH02"},
    {"30", "Gard", "FRJ12"},
    {"31", "Haute-Garonne", "FRJ23"},
    {"32", "Gers", "FRJ24"},
    {"33", "Gironde", "FRI12"},
    {"34", "Hérault", "FRJ13"},
    {"35", "Ille-et-Vilaine", "FRH03"},
    {"36", "Indre", "FRB03"},
    {"37", "Indre-et-Loire", "FRB04"},
    {"38", "Isère", "FRK24"},
    {"39", "Jura", "FRC22"},
    {"40", "Landes", "FRI13"},
    {"41", "Loir-et-Cher", "FRB05"},
    {"42", "Loire", "FRK25"},
    {"43", "Haute-Loire", "FRK13"},
    {"44", "Loire-Atlantique", "FRG01"},
    {"45", "Loiret", "FRB06"},
    {"46", "Lot", "FRJ25"},
    {"47", "Lot-et-Garonne", "FRI14"},
    {"48", "Lozère", "FRJ14"},
    {"49", "Maine-et-Loire", "FRG02"},
    {"50", "Manche", "FRD12"},
    {"51", "Marne", "FRF23"},
    {"52", "Haute-Marne", "FRF24"},
    {"53", "Mayenne", "FRG03"},
    {"54", "Meurthe-et-Moselle", "FRF31"},
    {"55", "Meuse", "FRF32"},
    {"56", "Morbihan", "FRH04"},
    {"57", "Moselle", "FRF33"},
    {"58", "Nièvre", "FRC12"},
    {"59", "Nord", "FRE11"},
    {"60", "Oise", "FRE22"},
    {"61", "Orne", "FRD13"},
    {"62", "Pas-de-Calais", "FRE12"},
    {"63", "Puy-de-Dôme", "FRK14"},
    {"64", "Pyrénées-Atlantiques", "FRI15"},
    {"65", "Hautes-Pyrénées", "FRJ26"},
    {"66", "Pyrénées-Orientales", "FRJ15"},
    {"67", "Bas-Rhin", "FRF11"},
    {"68", "Haut-Rhin", "FRF12"},
    {"69", "Rhône", "FRK26"},
    {"70", "Haute-Saône", "FRC23"},
    {"71", "Saône-et-Loire", "FRC13"},
    {"72", "Sarthe", "FRG04"},
    {"73", "Savoie", "FRK27"},
    {"74", "Haute-Savoie", "FRK28"},
    {"75", "Paris", "FR101"},
    {"76", "Seine-Maritime", "FRD22"},
    {"77", "Seine-et-Marne", "FR102"},
    {"78", "Yvelines", "FR103"},
    {"79", "Deux-Sèvres", "FRI33"},
    {"80", "Somme", "FRE23"},
    {"81", "Tarn", "FRJ27"},
    {"82", "Tarn-et-Garonne", "FRJ28"},
    {"83", "Var", "FRL05"},
    {"84", "Vaucluse", "FRL06"},
    {"85", "Vendée", "FRG05"},
    {"86", "Vienne", "FRI34"},
    {"87", "Haute-Vienne", "FRI23"},
    {"88", "Vosges", "FRF34"},
    {"89", "Yonne", "FRC14"},
    {"90", "Territoire de Belfort", "FRC24"},
    {"91", "Essonne", "FR104"},
    {"92", "Hauts-de-Seine", "FR105"},
    {"93", "Seine-Saint-Denis", "FR106"},
    {"94", "Val-de-Marne", "FR107"},
    {"95", "Val-d'Oise", "FR108"},
    {"971", "Guadeloupe", "FRY10"},
    {"972", "Martinique", "FRY20"},
    {"973", "Guyane", "FRY30"},
    {"974", "La Réunion", "FRY40"},
    {"976", "Mayotte", "FRY50"},
};

namespace {

std::size_t index_du_departement(std::string_view code) {
  for (std::size_t i = 0; i < DEPARTEMENTS.size(); ++i)
    if (DEPARTEMENTS[i].code == code) return i;
  return DEPARTEMENTS.size();
}

}  // namespace

const Departement* departement(std::string_view code) {
  const std::size_t i = index_du_departement(code);
  return i < DEPARTEMENTS.size() ? &DEPARTEMENTS[i] : nullptr;
}

const std::map<std::string, std::string, std::less<>> PAR_NUTS3 = [] {
  std::map<std::string, std::string, std::less<>> m;
  for (const auto& d : DEPARTEMENTS) m.emplace(std::string(d.nuts3), std::string(d.code));
  return m;
}();

}  // namespace orvalin::tenders::domain
