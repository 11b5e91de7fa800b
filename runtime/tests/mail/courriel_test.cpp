/*
 * Checks the conversion of mails, .eml or Outlook .msg, into one plain text: header lines, a blank
 * line, then the body. The .eml tests write their messages out by hand; the .msg tests build
 * theirs with MessageMsg, whose root, recipient and attachment storages receive properties by
 * number, and compare either the final text or the fields of courriel_msg. The two readers treat
 * damage differently: lire_eml makes something of whatever it gets, while lire_msg throws
 * CourrielIllisible on a file that is not an Outlook message. The last tests go through
 * lire_courriel, which picks the reader from the file's extension and checks the size first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <random>

#include "mail/mail.hpp"
#include "mail/fabrique_msg.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::mail {
namespace {

namespace fs = std::filesystem;
using essais::filetime;
using essais::MessageMsg;
using essais::StockageMsg;
using ::orvalin::tests::DossierTemporaire;
using ::orvalin::tests::ecrire_fichier;

// Ending expected on the refusals of a .msg file. The refusal of an oversized mail does not carry
// it.
const std::string RECOURS_ECRIT = " ; recours : enregistrer le mail au format .eml depuis la messagerie";

// Lets the messages be written with plain \n and sent through as \r\n, the line ending of mail.
// The input must not already contain \r\n, or the \r would be doubled.
std::string crlf(std::string s) {
  std::string o;
  for (char c : s) {
    if (c == '\n') o += '\r';
    o += c;
  }
  return o;
}

// ------------------------------------------------------------------ .eml

TEST(CourrielEml, prefere_le_texte_brut_a_son_alternative_html_et_decode_les_entetes) {
  const std::string eml = crlf(
      "From: =?UTF-8?Q?Ren=C3=A9_Lef=C3=A8vre?= <rene@btp-exemple.fr>\n"
      "To: Marie Martin <marie@exemple.fr>, paul@exemple.fr\n"
      "Date: Fri, 15 Mar 2024 14:25:01 +0100\n"
      "Subject: =?UTF-8?B?UsOpdW5pb24gZGUgY2hhbnRpZXI=?=\n"
      "MIME-Version: 1.0\n"
      "Content-Type: multipart/alternative; boundary=\"b1\"\n"
      "\n"
      "--b1\n"
      "Content-Type: text/plain; charset=utf-8\n"
      "Content-Transfer-Encoding: quoted-printable\n"
      "\n"
      "Bonjour,=0A=0Ala r=C3=A9union est d=C3=A9plac=C3=A9e =C3=A0 jeudi.\n"
      "--b1\n"
      "Content-Type: text/html; charset=utf-8\n"
      "\n"
      "<p>Version HTML</p>\n"
      "--b1--\n");
  // Both forms of encoded header are decoded, Q for the sender and B for the subject, while the
  // date is copied as written. The =0A codes of the body become real line breaks, and the HTML
  // alternative leaves no trace.
  EXPECT_EQ(lire_eml(eml),
            "De : René Lefèvre <rene@btp-exemple.fr>\n"
            "À : Marie Martin <marie@exemple.fr>, paul@exemple.fr\n"
            "Date : Fri, 15 Mar 2024 14:25:01 +0100\n"
            "Objet : Réunion de chantier\n"
            "\n"
            "Bonjour,\n\nla réunion est déplacée à jeudi.\n");
}

TEST(CourrielEml, rend_le_html_seul_en_lignes_et_decode_son_jeu_de_caracteres) {
  const std::string eml = crlf(
      "From: a@exemple.fr\n"
      "Subject: Devis\n"
      "Content-Type: text/html; charset=iso-8859-1\n"
      "Content-Transfer-Encoding: quoted-printable\n"
      "\n"
      "<html><head><title>Ignor=E9</title></head><body><h1>Devis n=B0 12</h1><p>Pr=E9vu pour=\n"
      " lundi&nbsp;!</p></body></html>\n");
  // The bytes E9 and B0 are read in the declared iso-8859-1, giving é and °. The = at the end of a
  // line is a soft break, so the sentence is joined again, and the title inside head is not part
  // of the body.
  EXPECT_EQ(lire_eml(eml), "De : a@exemple.fr\nObjet : Devis\n\nDevis n° 12\nPrévu pour lundi !\n");
}

TEST(CourrielEml, liste_les_pieces_jointes_meme_sans_nom) {
  const std::string eml = crlf(
      "From: a@exemple.fr\n"
      "Content-Type: multipart/mixed; boundary=\"m\"\n"
      "\n"
      "--m\n"
      "Content-Type: text/plain\n"
      "\n"
      "Ci-joint.\n"
      "--m\n"
      "Content-Type: application/pdf; name=\"devis.pdf\"\n"
      "Content-Disposition: attachment; filename=\"devis.pdf\"\n"
      "Content-Transfer-Encoding: base64\n"
      "\n"
      "JVBERi0xLjQK\n"
      "--m\n"
      "Content-Type: application/pdf\n"
      "Content-Disposition: attachment\n"
      "Content-Transfer-Encoding: base64\n"
      "\n"
      "JVBERi0xLjQK\n"
      "--m--\n");
  // A part marked as an attachment is listed even without a file name, as sans nom. Only names are
  // reported: the base64 content does not reach the text.
  EXPECT_EQ(lire_eml(eml), "De : a@exemple.fr\nPièces jointes : devis.pdf, sans nom\n\nCi-joint.\n");
}

TEST(CourrielEml, lit_un_message_abime_sans_le_refuser) {
  // An empty mail, binary noise, headers with bare \n, and a multipart whose boundary is not
  // closed. The explicit length of 12 keeps the leading NUL, which would otherwise end the string
  // at once.
  for (const std::string& abime : {std::string(""), std::string("\x00\xff\xfe garbage", 12),
                                  std::string("Subject: seul\n\ncorps sans fin"),
                                  crlf("Content-Type: multipart/mixed; boundary=x\n\n--x\nContent-Type: text/plain\n\ncoupé")}) {
    std::string texte;
    EXPECT_NO_THROW(texte = lire_eml(abime));
    // Even the empty mail gives a text that ends in a line break, so callers can count on a last
    // complete line.
    EXPECT_EQ(texte.back(), '\n');
  }
  EXPECT_EQ(lire_eml("Subject: seul\n\ncorps sans fin"), "Objet : seul\n\ncorps sans fin\n");
}

// ------------------------------------------------------------------ HTML

TEST(CourrielHtml, convertit_le_html_en_lignes) {
  // Block tags and br break the line, table cells are separated by a space, and runs of blanks or
  // of breaks shrink to one. h7 is not a heading, so it only separates words. Entities are decoded
  // without creating tags, as &lt;3 shows, and an unknown one stays as written. Script, style and
  // head disappear with their content, in upper or lower case.
  const std::vector<std::pair<std::string, std::string>> cas = {
      {"<p>un</p><p>deux</p>", "un\ndeux"},
      {"a<br>b<BR/>c<br />d", "a\nb\nc\nd"},
      {"<SCRIPT type=x>\nalert(1)\n</script>reste<style>p{}</style>", "reste"},
      {"<HEAD><title>t</title></HEAD>corps", "corps"},
      {"<h2>Titre</h2>texte<h7>x</h7>", "Titre\ntexte x"},
      {"<ul><li>un</li><li>deux</li></ul>", "un\ndeux"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td></tr></table>", "a b\nc"},
      {"&eacute;t&eacute; &amp; hiver &lt;3 &#233;&#xE9; &rsquo; &inconnu;", "été & hiver <3 éé ’ &inconnu;"},
      {"  beaucoup \t  d'espaces&nbsp;&nbsp;ici  ", "beaucoup d'espaces ici"},
      {"<div>\n\n\n</div><div>fin</div>", "fin"},
      {"", ""},
  };
  for (const auto& [html, texte] : cas) EXPECT_EQ(html_vers_texte(html), texte) << html;
}

// ------------------------------------------------------------------ .msg

MessageMsg message_simple() {
  // Smallest useful message, which other tests extend. The four numbers feed, in order, the
  // subject, the sender's name, the sender's address and the body.
  MessageMsg m;
  m.racine.texte(0x0037, "Réunion de chantier").texte(0x0C1A, "Jean Dupont").texte(0x0C1F, "jean@exemple.fr")
      .texte(0x1000, "Bonjour,\r\nà jeudi.\r\n");
  return m;
}

TEST(CourrielMsg, ecrit_les_entetes_les_pieces_et_le_corps) {
  MessageMsg m = message_simple();
  m.racine.date(0x0039, 0).date(0x0E06, filetime(1710512701));  // submission unset: delivery time
  StockageMsg a;
  // Property 0x0C15 sorts the recipients: 1 goes to À, 2 to Cc, and a recipient without it appears
  // in neither. When name and address differ only in case, as for paul, the address alone is
  // written, in its own spelling.
  a.entier(0x0C15, 1).texte(0x3001, "Marie Martin").texte(0x39FE, "marie@exemple.fr");
  StockageMsg copie;
  copie.entier(0x0C15, 2).texte(0x3001, "paul@exemple.fr").texte(0x39FE, "PAUL@exemple.fr");
  StockageMsg sans_genre;
  sans_genre.texte(0x3001, "Inconnu").texte(0x39FE, "x@exemple.fr");
  StockageMsg b;
  b.entier(0x0C15, 1).texte(0x3001, "Luc");
  m.destinataires = {a, copie, sans_genre, b};
  StockageMsg p1, p2, p3;
  // The long name in 0x3707 wins over the short one in 0x3704, which serves when it is alone. An
  // attachment with neither is still listed.
  p1.texte(0x3707, "Devis détaillé.pdf").texte(0x3704, "DEVISD~1.PDF");
  p2.texte(0x3704, "PLAN.DWG");
  m.pieces = {p1, p2, p3};
  EXPECT_EQ(lire_msg(m.octets()),
            "De : Jean Dupont <jean@exemple.fr>\n"
            "À : Marie Martin <marie@exemple.fr>; Luc\n"
            "Cc : PAUL@exemple.fr\n"
            "Date : 2024-03-15 14:25:01 (UTC)\n"
            "Objet : Réunion de chantier\n"
            "Pièces jointes : Devis détaillé.pdf, PLAN.DWG, sans nom\n"
            "\n"
            "Bonjour,\nà jeudi.\n");
}

TEST(CourrielMsg, prend_l_adresse_smtp_d_un_expediteur_exchange) {
  MessageMsg m = message_simple();
  // For a sender of type ex, in either case, 0x0C1F holds a directory path and not a mail address,
  // so the address comes from 0x5D01.
  m.racine.texte(0x0C1E, "ex").texte(0x0C1F, "/O=EXCHANGELABS/OU=GROUPE/CN=RECIPIENTS/CN=JDUPONT")
      .texte(0x5D01, "jean.dupont@exemple.fr");
  EXPECT_EQ(courriel_msg(m.octets()).de, "Jean Dupont <jean.dupont@exemple.fr>");

  MessageMsg sans_arobase = message_simple();
  // Here no type is set: the missing @ is what rejects a candidate. 0x0C1F and 0x5D01 both fail,
  // and 0x39FE is taken.
  sans_arobase.racine.texte(0x0C1F, "JDUPONT").texte(0x5D01, "pas une adresse").texte(0x39FE, "jd@exemple.fr");
  EXPECT_EQ(courriel_msg(sans_arobase.octets()).de, "Jean Dupont <jd@exemple.fr>");

  MessageMsg rien = message_simple();
  // The type alone rules out 0x0C1F, although message_simple put a valid address there. With no
  // other candidate, the name is written by itself.
  rien.racine.texte(0x0C1E, "EX");
  EXPECT_EQ(courriel_msg(rien.octets()).de, "Jean Dupont");
}

TEST(CourrielMsg, un_nom_egal_a_l_adresse_donne_l_adresse_seule) {
  MessageMsg m = message_simple();
  m.racine.texte(0x0C1A, "Jean@Exemple.fr");
  EXPECT_EQ(courriel_msg(m.octets()).de, "jean@exemple.fr");
}

TEST(CourrielMsg, se_replie_sur_les_listes_affichees_des_destinataires) {
  MessageMsg m = message_simple();
  // There is no recipient storage in this message, so the two display lists are used as they
  // stand.
  m.racine.texte(0x0E04, "Marie Martin; Luc").texte(0x0E03, "Paul");
  const auto c = courriel_msg(m.octets());
  EXPECT_EQ(c.a, "Marie Martin; Luc");
  EXPECT_EQ(c.cc, "Paul");
}

TEST(CourrielMsg, decode_les_textes_8_bits_selon_la_page_de_code) {
  const std::string objet_1252 = "R\xe9union \x80 \x9c" "uvre";  // é, €, œ in Windows-1252
  struct Cas {
    std::optional<uint32_t> page;
    std::string octets;
    std::string attendu;
  };
  // The same byte means different letters from one page to another: é is E9 in 1252 but 82 in 850,
  // and two bytes in UTF-8. A page that is missing, zero or unknown falls back to Windows-1252
  // rather than losing the subject.
  const std::vector<Cas> cas = {
      {1252, objet_1252, "Réunion € œuvre"},
      {std::nullopt, objet_1252, "Réunion € œuvre"},   // the default
      {54321, objet_1252, "Réunion € œuvre"},          // no decoder: Windows-1252
      {0, objet_1252, "Réunion € œuvre"},
      {65001, "R\xc3\xa9union", "Réunion"},
      {850, "R\x82union", "Réunion"},
      {1252, std::string("Objet\0\0", 7), "Objet"},    // trailing NULs removed
  };
  for (const auto& c : cas) {
    MessageMsg m;
    if (c.page) m.racine.entier(0x3FFD, *c.page);
    m.racine.texte_8_bits(0x0037, c.octets);
    EXPECT_EQ(courriel_msg(m.octets()).objet, c.attendu) << (c.page ? *c.page : 0);
  }
}

TEST(CourrielMsg, choisit_le_corps_texte_puis_html_puis_rtf) {
  MessageMsg html;
  // The HTML body may be stored as bytes, as here, or as text, as in the next case. No code page
  // is given, and the stray FF byte becomes the replacement character instead of failing the read.
  html.racine.octets(0x1013, "<p>Corps <b>HTML</b></p><p>suite \xff</p>");
  EXPECT_EQ(courriel_msg(html.octets()).corps, "Corps HTML\nsuite \xef\xbf\xbd");

  MessageMsg html_texte;
  html_texte.racine.texte(0x1013, "<div>en texte</div>");
  EXPECT_EQ(courriel_msg(html_texte.octets()).corps, "en texte");

  MessageMsg rtf;
  // Only the presence of the compressed RTF matters: its eight bytes are not unpacked, and a
  // notice stands in for the body so that the reader knows something was there.
  rtf.racine.texte(0x0037, "Plan").octets(0x1009, std::string("\x10\x00\x00\x00LZFu", 8));
  EXPECT_EQ(lire_msg(rtf.octets()), "Objet : Plan\n\n(corps au format RTF compressé, non lu)\n");

  MessageMsg vide;
  vide.racine.texte(0x0037, "Rien");
  // The first break ends the subject line, the second is the blank separator, and the third ends
  // an empty body.
  EXPECT_EQ(lire_msg(vide.octets()), "Objet : Rien\n\n\n");
}

TEST(CourrielMsg, garde_les_enregistrements_entiers_d_un_flux_coupe) {
  MessageMsg m;
  m.racine.entier(0x3FFD, 1252).texte_8_bits(0x0037, "\xe9t\xe9");
  // A date record cut after 10 of its 16 bytes: no date, the rest kept.
  m.racine.fin_des_proprietes = std::string("\x40\x00\x39\x00\x06\x00\x00\x00\x01\x02", 10);
  const auto c = courriel_msg(m.octets());
  EXPECT_EQ(c.objet, "été");
  EXPECT_EQ(c.date, "");
}

TEST(CourrielMsg, une_date_hors_des_dates_representables_est_omise) {
  MessageMsg m = message_simple();
  // A date too large to write gives no date at all, even though 0x3007 holds a usable one. A zero
  // date, in the test of the headers above, does pass on to the next property. The message that
  // follows shows that 0x3007 is used when it is alone.
  m.racine.date(0x0039, 0xFFFFFFFFFFFFFFFFULL).date(0x3007, filetime(0));
  EXPECT_EQ(courriel_msg(m.octets()).date, "");
  MessageMsg creation = message_simple();
  creation.racine.date(0x3007, filetime(0));
  EXPECT_EQ(courriel_msg(creation.octets()).date, "1970-01-01 00:00:00 (UTC)");
  MessageMsg fin = message_simple();
  fin.racine.date(0x0039, filetime(253402300799));  // 9999-12-31 23:59:59
  EXPECT_EQ(courriel_msg(fin.octets()).date, "9999-12-31 23:59:59 (UTC)");
}

TEST(CourrielMsg, refuse_ce_qui_n_est_pas_un_message_outlook) {
  // Nothing at all, a renamed .eml, and a block long enough to hold a file header but with the
  // wrong bytes. The middle of the message may vary, so only its start and its ending are
  // compared.
  for (const std::string& pas_ole : {std::string(), std::string("From: a@b.fr\n\nun eml renommé"),
                                    std::string(4096, 'x')}) {
    try {
      (void)lire_msg(pas_ole);
      ADD_FAILURE() << "accepté";
    } catch (const CourrielIllisible& e) {
      const std::string m = e.what();
      EXPECT_EQ(m.rfind(".msg illisible (", 0), 0u) << m;
      EXPECT_TRUE(m.size() > RECOURS_ECRIT.size() && m.substr(m.size() - RECOURS_ECRIT.size()) == RECOURS_ECRIT) << m;
    }
  }
  MessageMsg sans_proprietes = message_simple();
  // The container itself is well formed here, so the refusal comes at a later step and has its own
  // wording.
  sans_proprietes.sans_flux_de_proprietes = true;
  try {
    (void)lire_msg(sans_proprietes.octets());
    ADD_FAILURE() << "accepté";
  } catch (const CourrielIllisible& e) {
    EXPECT_EQ(std::string(e.what()), "pas un message Outlook" + RECOURS_ECRIT);
  }
  // A refusal is an invalid-value error, caught with its kin.
  EXPECT_THROW((void)lire_msg("rien"), std::invalid_argument);
}

TEST(CourrielMsg, ne_plante_jamais_sur_un_fichier_coupe_ou_altere) {
  MessageMsg m = message_simple();
  StockageMsg d;
  d.entier(0x0C15, 1).texte(0x3001, "Marie");
  m.destinataires = {d};
  m.pieces = {StockageMsg{}};
  const std::string entier = m.octets();
  // Either outcome is accepted, a text or a CourrielIllisible; another exception escapes the catch
  // and fails the test. The step of 97 shares no factor with the 512-byte sectors of the
  // container, so the cuts fall at varied places inside them.
  for (std::size_t n = 0; n < entier.size(); n += 97) {
    try {
      (void)lire_msg(std::string_view(entier).substr(0, n));
    } catch (const CourrielIllisible&) {
    }
  }
  // The fixed seed gives the same 200 damaged files on each run, so a failure can be reproduced.
  // Each round starts again from the intact message and overwrites up to eight bytes.
  std::mt19937 alea(42);
  for (int essai = 0; essai < 200; ++essai) {
    std::string altere = entier;
    for (int k = 0; k < 8; ++k) altere[alea() % altere.size()] = static_cast<char>(alea() & 0xFF);
    try {
      (void)lire_msg(altere);
    } catch (const CourrielIllisible&) {
    }
  }
}

// ------------------------------------------------------------------ files

TEST(CourrielLecture, choisit_le_lecteur_par_l_extension) {
  DossierTemporaire dossier;
  const std::string msg = message_simple().octets();
  // The capital extension checks that case is ignored. Other extensions, such as .txt, go to the
  // .eml reader.
  ecrire_fichier(dossier / "a.MSG", msg);
  ecrire_fichier(dossier / "b.eml", "Subject: eml\n\ncorps");
  ecrire_fichier(dossier / "c.txt", "Subject: autre\n\ncorps");
  EXPECT_EQ(lire_courriel(dossier / "a.MSG").rfind("De : Jean Dupont <jean@exemple.fr>\n", 0), 0u);
  EXPECT_EQ(lire_courriel(dossier / "b.eml"), "Objet : eml\n\ncorps\n");
  EXPECT_EQ(lire_courriel(dossier / "c.txt"), "Objet : autre\n\ncorps\n");
  ecrire_fichier(dossier / "faux.msg", "Subject: eml\n\ncorps");
  // The extension decides alone: a .msg with mail text inside is refused, without a second try as
  // .eml.
  EXPECT_THROW((void)lire_courriel(dossier / "faux.msg"), CourrielIllisible);
}

TEST(CourrielLecture, refuse_un_mail_trop_grand_sans_le_lire) {
  DossierTemporaire dossier;
  const fs::path gros = dossier / "gros.eml";
  ecrire_fichier(gros, "");
  fs::resize_file(gros, OCTETS_MAX + 1);  // sparse: nothing is really written
  try {
    (void)lire_courriel(gros);
    ADD_FAILURE() << "accepté";
  } catch (const CourrielIllisible& e) {
    // The limit is on the file size, one byte over it here, and is applied before the content is
    // opened to either reader.
    EXPECT_EQ(std::string(e.what()), "mail de plus de 268435456 octets, rien n'est extrait");
  }
}

TEST(CourrielLecture, un_fichier_absent_echoue_avec_l_erreur_du_systeme_de_fichiers) {
  DossierTemporaire dossier;
  // A missing file keeps its own error type, so callers can tell it from a mail that exists but
  // cannot be read.
  EXPECT_THROW((void)lire_courriel(dossier / "absent.eml"), fs::filesystem_error);
}

}  // namespace
}  // namespace orvalin::mail
