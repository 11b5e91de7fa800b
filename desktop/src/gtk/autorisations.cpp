/*
 * Decides whether a page may run a command, and whether an address it passes may be opened, by
 * scanning the generated grants. Both checks return a refusal text, or nothing to let the request
 * through. `refus_d_appel` has to come first, since `refus_d_adresse` takes the command as already
 * granted.
 */
#include "gtk/autorisations.hpp"

#include <glib.h>

#include "configuration_generee.hpp"

namespace orvalin::coquille::gtk {
namespace conf = orvalin::coquille::configuration;

std::string origine_integree() { return std::string(conf::SCHEMA) + "://localhost"; }

bool est_contenu_integre(std::string_view uri) {
  const std::string racine = origine_integree() + "/";
  return uri.starts_with(racine);
}

std::optional<std::string> refus_d_appel(std::string_view fenetre, std::string_view uri_de_la_page,
                                         std::string_view commande) {
  for (const auto& a : conf::AUTORISATIONS) {
    // The first entry with this label and command decides: a page from elsewhere is refused there,
    // without trying later entries.
    if (a.fenetre != fenetre || a.commande != commande) continue;
    if (a.contenu_integre && !est_contenu_integre(uri_de_la_page))
      return "appel refusé : « " + std::string(commande) + " » n'est permis qu'au contenu de l'application";
    return std::nullopt;
  }
  return "commande non autorisée : " + std::string(commande);
}

std::optional<std::string> refus_d_adresse(std::string_view fenetre, std::string_view commande,
                                           std::string_view adresse) {
  const std::string texte(adresse);
  for (const auto& a : conf::AUTORISATIONS) {
    if (a.fenetre != fenetre || a.commande != commande || a.portee.empty()) continue;
    // The scope is a glob; the address must also parse strictly, with a host,
    // so that "https:evil" or an address hiding spaces or controls never
    // reaches the system browser.
    GError* erreur = nullptr;
    GUri* uri = g_uri_parse(texte.c_str(), G_URI_FLAGS_NONE, &erreur);
    const bool bien_formee = uri && g_uri_get_host(uri) && *g_uri_get_host(uri) &&
                             texte.find_first_of(" \t\r\n\"'<>\\") == std::string::npos;
    // `bien_formee` must stay first: it is false for a null `uri`, which keeps the scheme from
    // being read from it.
    const bool dans_la_portee =
        bien_formee && g_pattern_match_simple(std::string(a.portee).c_str(), texte.c_str()) &&
        g_ascii_strcasecmp(g_uri_get_scheme(uri), "https") == 0;
    if (uri) g_uri_unref(uri);
    if (erreur) g_error_free(erreur);
    if (dans_la_portee) return std::nullopt;
    return "adresse refusée : " + texte;
  }
  // No entry with a scope applies to this command, so there is no address limit to enforce.
  return std::nullopt;
}

}  // namespace orvalin::coquille::gtk
