#pragma once
// What the page may ask of the shell: the capabilities of the generated
// configuration, checked against the window's label and the page's origin
// before any handler runs.

#include <optional>
#include <string>
#include <string_view>

namespace orvalin::coquille::gtk {

// The compiled-in content's origin: the custom scheme on the host "localhost".
std::string origine_integree();
// True when `uri` is a page of the compiled-in content (not a look-alike such
// as "orvalin://localhost.example/").
bool est_contenu_integre(std::string_view uri);

// The refusal text of a call, or none when a capability grants it.
std::optional<std::string> refus_d_appel(std::string_view fenetre, std::string_view uri_de_la_page,
                                         std::string_view commande);

// For a granted command with an address scope (open_url): the refusal text of
// `adresse`, or none when it matches the scope. Only a well-formed absolute
// https address with a host passes "https://*".
std::optional<std::string> refus_d_adresse(std::string_view fenetre, std::string_view commande,
                                           std::string_view adresse);

}  // namespace orvalin::coquille::gtk
