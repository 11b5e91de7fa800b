#pragma once
// An analyst's agent card with a go/no-go section of two essential headings,
// shared by the tests that run the analysis through an engine.

namespace orvalin::tests {

inline constexpr const char* CARTE_GO_NO_GO = R"(
id = "analyste-ao"
nom = "Analyste des appels d'offres"
consignes = "Dis s'il faut répondre."
outils = ["go_no_go"]

[go_no_go]
consigne = "Relève les faits demandés, rien d'autre."

[[go_no_go.rubriques]]
id = "objet"
titre = "Objet du marché"
mots = ["objet"]
essentielle = true

[[go_no_go.rubriques]]
id = "date_limite"
titre = "Date limite"
mots = ["date limite"]
essentielle = true
)";

}  // namespace orvalin::tests
