#pragma once
// What the three video tools (compose_video, render_video, video_frame) share:
// the time format of their answers, their quotes, and the judgement of the
// free HTML scenes a composition carries.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/kernel.hpp"
#include "video/domain/composition.hpp"

namespace orvalin::video::adapters {

// The refusal of a free HTML scene on a local model.
inline constexpr std::string_view LIBRE_EN_LOCAL =
    "une scène libre (html) est réservée aux modèles en ligne (ADR 0126) : en local, montre l'idée avec un "
    "motif du moteur (calque motif) et des calques.";
// What follows the network addresses a free scene names.
inline constexpr std::string_view RESEAU_DES_SCENES_LIBRES =
    " : une scène libre ne touche pas au réseau. Écris les images du poste en file:/// et anime en CSS, sans "
    "bibliothèque en ligne.";

// A time in seconds as the answers write it: one decimal, a decimal comma, a
// space and "s" (12.5 gives "12,5 s", 4 gives "4,0 s").
std::string temps_affiche(double secondes);
// A quoted text: « text », one space inside each guillemet.
std::string entre_guillemets(std::string_view texte);

// The refusal of the composition's free HTML scenes, or nothing when they may
// be rendered: none without HTML; on a local model LIBRE_EN_LOCAL; else the
// network addresses of the fragments, each once; else the fact guard's
// refusal of their visible texts.
std::optional<std::string> refus_des_scenes_libres(const domain::Composition& composition,
                                                   const kernel::ContexteOutil& contexte);

// Appends `valeur` to `liste` unless it is there already: the read targets
// of the video tools, each once in order of first appearance.
void ajouter_une_fois(std::vector<std::string>& liste, std::string valeur);

// The local files the free scenes show by "file:" address, each once in
// order: the browser loads them, so each is a read target of the call.
std::vector<std::string> fichiers_des_scenes_libres(const domain::Composition& composition);

}  // namespace orvalin::video::adapters
