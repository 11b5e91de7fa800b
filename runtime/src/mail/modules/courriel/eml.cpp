/*
 * Parses a MIME message with GMime and fills a Courriel. The headers are read from the message
 * root, then a walk over the part tree picks the body candidates, and a second walk collects
 * attachment names. Parsing is lenient: missing headers, parts or contents leave fields empty.
 * Part pointers are borrowed from the message, so they must not be used after it is released.
 */
#include <gmime/gmime.h>

#include <mutex>

#include "mail/modules/courriel/courriel.hpp"
#include "mail/domain/unicode.hpp"

namespace orvalin::mail::modules {

namespace {

void initialiser_gmime() {
  // Concurrent first reads wait here until GMime is initialised, and later ones skip it.
  static std::once_flag fait;
  std::call_once(fait, [] { g_mime_init(); });
}

// Gives back one GObject reference. Wrap objects that were returned with a reference of their own;
// parts obtained from a message are borrowed and stay raw pointers.
struct Deref {
  void operator()(gpointer p) const {
    if (p) g_object_unref(p);
  }
};
template <typename T>
using Ref = std::unique_ptr<T, Deref>;

std::string entete(GMimeObject* objet, const char* nom) {
  const char* v = g_mime_object_get_header(objet, nom);
  return v ? domain::sans_blancs_autour(domain::utf8_repare(v)) : std::string();
}

bool est_piece_jointe(GMimeObject* objet) {
  GMimeContentDisposition* d = g_mime_object_get_content_disposition(objet);
  return d && g_mime_content_disposition_is_attachment(d);
}

// Borrowed pointers, valid while the parsed message lives.
struct Candidats {
  GMimePart* texte = nullptr;
  GMimePart* html = nullptr;
};

// The first plain and the first HTML part of the main body, attachments and
// enclosed messages left aside.
void chercher_le_corps(GMimeObject* objet, Candidats& c) {
  // An attached text file is thus never mistaken for the body, and an attached multipart is
  // skipped with all its children.
  if (!objet || est_piece_jointe(objet)) return;
  if (GMIME_IS_MULTIPART(objet)) {
    GMimeMultipart* m = GMIME_MULTIPART(objet);
    const int n = g_mime_multipart_get_count(m);
    // Depth first in document order, so the earliest part of each kind wins.
    for (int i = 0; i < n; ++i) chercher_le_corps(g_mime_multipart_get_part(m, i), c);
    return;
  }
  // An enclosed message is not a GMimePart, so the walk stops here without entering it.
  if (!GMIME_IS_PART(objet)) return;
  GMimeContentType* type = g_mime_object_get_content_type(objet);
  if (!type) {
    // A part without a Content-Type is plain text by the MIME default.
    if (!c.texte) c.texte = GMIME_PART(objet);
    return;
  }
  if (!c.texte && g_mime_content_type_is_type(type, "text", "plain")) c.texte = GMIME_PART(objet);
  if (!c.html && g_mime_content_type_is_type(type, "text", "html")) c.html = GMIME_PART(objet);
}

std::string contenu_decode(GMimePart* partie) {
  GMimeDataWrapper* contenu = g_mime_part_get_content(partie);
  // A part can have headers and no content; its text is then empty.
  if (!contenu) return {};
  Ref<GMimeStream> flux(g_mime_stream_mem_new());
  // Undoes the transfer encoding (base64, quoted-printable).
  g_mime_data_wrapper_write_to_stream(contenu, flux.get());
  // The array belongs to the stream, and brut only views it: flux must live until the decoding is
  // done.
  GByteArray* octets = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(flux.get()));
  const std::string_view brut(reinterpret_cast<const char*>(octets->data), octets->len);
  const char* jeu = g_mime_object_get_content_type_parameter(GMIME_OBJECT(partie), "charset");
  // A missing or unknown charset falls through to the UTF-8 repair, so the text is kept with
  // U+FFFD for bad bytes.
  if (jeu && *jeu) {
    if (auto texte = domain::decoder(brut, jeu)) return *texte;
  }
  return domain::utf8_repare(brut);
}

void lister_les_pieces(GMimeObject* parent, GMimeObject* objet, gpointer donnees) {
  (void)parent;
  auto* noms = static_cast<std::vector<std::string>*>(donnees);
  // Containers are not listed themselves, only what they hold.
  if (GMIME_IS_MULTIPART(objet) || !est_piece_jointe(objet)) return;
  const char* nom = nullptr;
  if (GMIME_IS_PART(objet)) {
    nom = g_mime_part_get_filename(GMIME_PART(objet));
  } else {
    // An attached message has no part file name, so the header parameters are asked directly.
    nom = g_mime_object_get_content_disposition_parameter(objet, "filename");
    if (!nom) nom = g_mime_object_get_content_type_parameter(objet, "name");
  }
  // A name made of blanks counts as missing, so the attachment still appears in the list.
  const std::string propre = nom ? domain::sans_blancs_autour(domain::utf8_repare(nom)) : std::string();
  noms->push_back(propre.empty() ? std::string("sans nom") : propre);
}

}  // namespace

domain::Courriel courriel_par_gmime(std::string_view octets) {
  initialiser_gmime();
  domain::Courriel c;
  // The stream copies nothing: it reads the caller's bytes, which outlive it.
  Ref<GMimeStream> flux(g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char*>(octets.data()),
                                                           octets.size()));
  Ref<GMimeParser> lecteur(g_mime_parser_new_with_stream(flux.get()));
  g_mime_parser_set_format(lecteur.get(), GMIME_FORMAT_MESSAGE);
  Ref<GMimeMessage> message(g_mime_parser_construct_message(lecteur.get(), nullptr));
  if (!message) return c;  // lenient: nothing found is an empty e-mail, not a refusal

  GMimeObject* racine = GMIME_OBJECT(message.get());
  c.de = entete(racine, "From");
  c.a = entete(racine, "To");
  c.cc = entete(racine, "Cc");
  c.date = entete(racine, "Date");
  c.objet = entete(racine, "Subject");

  Candidats candidats;
  chercher_le_corps(g_mime_message_get_mime_part(message.get()), candidats);
  // Plain text is preferred; HTML is converted when no plain part was found.
  if (candidats.texte)
    c.corps = contenu_decode(candidats.texte);
  else if (candidats.html)
    c.corps = domain::html_vers_texte(contenu_decode(candidats.html));

  // The callback casts its last argument back to a vector of strings, so the type passed here must
  // match.
  g_mime_message_foreach(message.get(), lister_les_pieces, &c.pieces_jointes);
  return c;
}

}  // namespace orvalin::mail::modules
