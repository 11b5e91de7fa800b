// The assembly's document workshop traced on demand: the register of the
// assembly and the workstation's reader behind it, the identifier guard
// answering before anything is rendered.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "api/api.hpp"
#include "documents/documents.hpp"
#include "support/contexte_d_outil.hpp"
#include "support/dossier_temporaire.hpp"

namespace orvalin::api {
namespace {

TEST(AssemblageTrace, l_atelier_n_est_trace_que_sur_demande_avec_le_registre_de_l_assemblage) {
  tests::DossierTemporaire d;
  const auto simple = assembler(d / "simple");
  EXPECT_FALSE(simple->atelier->options().tracer);

  OptionsDAssemblage options;
  options.tracabilite = true;
  const auto tracee = assembler(d / "trace", options);
  const auto& atelier = tracee->atelier->options();
  EXPECT_TRUE(atelier.tracer);
  EXPECT_EQ(atelier.registre, tracee->registre);
  EXPECT_NE(atelier.lecteur, nullptr);

  // An address the conversation never read is refused before any render.
  const std::filesystem::path pdf = d / "trace" / "Orvalin" / "contacts.pdf";
  const auto inconnue = documents::composition_depuis(commun::Json{
      {"title", "Contacts"}, {"blocks", {{{"type", "paragraph"}, {"text", "Écrire à zoe@ailleurs.fr."}}}}});
  ASSERT_TRUE(inconnue.ok());
  const auto r = tracee->atelier->produire(*inconnue, pdf, std::nullopt, soutien::contexte_d_outil("conv-1", "run-1"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.contenu,
            "create_document refusé : identifiant ou adresse jamais lus dans une pièce, une page ou la demande : "
            "zoe@ailleurs.fr. Lis la pièce qui les porte, ou retire-les.");
  EXPECT_FALSE(std::filesystem::exists(pdf));
}

}  // namespace
}  // namespace orvalin::api
