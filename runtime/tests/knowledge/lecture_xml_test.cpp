/*
 * Checks parcourir_xml, which walks an XML text node by node, calls a visitor on each one and
 * returns how the walk ended with the first error kept. One helper turns a walk into a list of
 * strings, so a test can compare both the order of the nodes and the ending. The last test feeds
 * the same function from a callback instead of a string.
 */
#include "knowledge/adapters/lecture_xml.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <libxml/xmlreader.h>

#include "knowledge/knowledge.hpp"

namespace orvalin::knowledge {
namespace {

// The node types and local names a walk met, as "type:name".
struct Parcours {
  LectureXml lecture;
  std::vector<std::string> noeuds;
};

// With the default arret, the largest size_t, the visitor goes on to the end. With arret 2, it
// returns true at the first node (1 < 2) and false at the second, which is still recorded.
Parcours parcourir(std::string_view texte, std::size_t arret = static_cast<std::size_t>(-1)) {
  Parcours p;
  p.lecture = parcourir_xml(texte, [&](xmlTextReader* l) {
    p.noeuds.push_back(std::to_string(xmlTextReaderNodeType(l)) + ":" + std::string(nom_local(l)));
    return p.noeuds.size() < arret;
  });
  return p;
}

TEST(LectureXml, chaque_fin_de_lecture_est_dite) {
  struct Cas {
    std::string nom;
    std::string texte;
    LectureXml::Fin fin;
    bool erreur;  // an error was kept
  };
  const std::vector<Cas> cas{
      {"texte sain", "<a><b x=\"1\">t&amp;&#233;</b></a>", LectureXml::Fin::complete, false},
      {"DOCTYPE", "<!DOCTYPE a><a/>", LectureXml::Fin::dtd, false},
      {"entité interne jamais substituée", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", LectureXml::Fin::dtd, false},
      {"entité externe jamais lue", "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/hostname\">]><a>&e;</a>",
       LectureXml::Fin::dtd, false},
      {"entité inconnue", "<a>&nbsp;</a>", LectureXml::Fin::erreur, true},
      {"balise non fermée", "<a><b></a>", LectureXml::Fin::erreur, true},
      {"vide", "", LectureXml::Fin::erreur, true},
      // Read past, but kept: a reader that wants namespaces refuses it.
      {"préfixe non déclaré", "<a><p:b/></a>", LectureXml::Fin::complete, true},
  };
  for (const auto& c : cas) {
    const auto p = parcourir(c.texte);
    EXPECT_EQ(p.lecture.fin, c.fin) << c.nom;
    EXPECT_EQ(p.lecture.premiere_erreur.has_value(), c.erreur) << c.nom;
  }
}

TEST(LectureXml, l_erreur_dit_ou_elle_est) {
  const auto p = parcourir("<a>\n  <b>\n</a>");
  ASSERT_TRUE(p.lecture.premiere_erreur);
  EXPECT_NE(p.lecture.premiere_erreur->find("ligne 3, colonne"), std::string::npos) << *p.lecture.premiere_erreur;
  EXPECT_NE(p.lecture.premiere_erreur->back(), '\n');
}

TEST(LectureXml, la_visite_suit_le_document_et_s_arrete_quand_on_le_demande) {
  const std::string texte = "<a><b>t</b><c/></a>";
  // The numbers are libxml2's node types: 1 opens an element, 3 is text, 15 closes an element.
  // <c/> gives a 1 and no 15.
  EXPECT_EQ(parcourir(texte).noeuds, (std::vector<std::string>{"1:a", "1:b", "3:#text", "15:b", "1:c", "15:a"}));
  const auto arrete = parcourir(texte, 2);
  EXPECT_EQ(arrete.lecture.fin, LectureXml::Fin::arretee);
  EXPECT_EQ(arrete.noeuds, (std::vector<std::string>{"1:a", "1:b"}));
}

// A source read in small pieces gives the same walk as the text in memory.
TEST(LectureXml, une_source_par_morceaux_donne_la_meme_lecture) {
  struct Morceaux {
    std::string_view reste;
  };
  const std::string texte = "<a>" + std::string(5000, 'x') + "<b y=\"é\"/></a>";
  Morceaux source{texte};
  // The lambda captures nothing; its position in the text lives in the Morceaux passed through
  // contexte.
  const SourceXml lire = [](void* contexte, char* tampon, int taille) {
    auto* m = static_cast<Morceaux*>(contexte);
    // At most 7 bytes go out per call, however large the buffer. Once reste is empty n is 0, which
    // ends the input.
    const std::size_t n = std::min<std::size_t>({m->reste.size(), static_cast<std::size_t>(taille), 7});
    std::copy_n(m->reste.data(), n, tampon);
    m->reste.remove_prefix(n);
    return static_cast<int>(n);
  };
  std::vector<std::string> noeuds;
  const auto lecture = parcourir_xml(lire, &source, [&](xmlTextReader* l) {
    noeuds.push_back(std::string(nom_local(l)) + "=" + valeur_du_noeud(l));
    return true;
  });
  EXPECT_EQ(lecture.fin, LectureXml::Fin::complete);
  std::vector<std::string> en_memoire;
  parcourir_xml(texte, [&](xmlTextReader* l) {
    en_memoire.push_back(std::string(nom_local(l)) + "=" + valeur_du_noeud(l));
    return true;
  });
  EXPECT_EQ(noeuds, en_memoire);
  // The 5000 characters stay one text node although they arrived in pieces, and the attribute y is
  // not visited as a node.
  EXPECT_EQ(noeuds, (std::vector<std::string>{"a=", "#text=" + std::string(5000, 'x'), "b=", "a="}));

  // A source that fails ends the walk as an error.
  const SourceXml en_panne = [](void*, char*, int) { return -1; };
  EXPECT_EQ(parcourir_xml(en_panne, nullptr, [](xmlTextReader*) { return true; }).fin, LectureXml::Fin::erreur);
}

}  // namespace
}  // namespace orvalin::knowledge
