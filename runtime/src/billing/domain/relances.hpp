#pragma once
// Who owes money on a given day: each late client's payment score over the
// last twelve months, the tone it calls for, one reminder per client grouping
// its overdue invoices, and the clients set aside (a payment just received, or
// a name that looks like a test or internal account). Pure rules: the day and
// the statuses are given.

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "billing/domain/piece.hpp"

namespace orvalin::billing::domain {

// Days back over which the payment score looks.
inline constexpr std::int64_t FENETRE_DE_LA_NOTE = 365;
// Fewest counted invoices for a real score.
inline constexpr std::int64_t MINIMUM_POUR_NOTER = 3;
// A payment received this many days back or fewer sets the client aside.
inline constexpr std::int64_t PAIEMENT_RECENT = 14;
// Days to pay given in a firm reminder.
inline constexpr std::int64_t DELAI_DU_TON_FERME = 8;

// The payment score.
enum class Note { bon_payeur, parfois_en_retard, retards_repetes };
// "bon payeur", "parfois en retard", "retards répétés".
std::string_view texte_de_la_note(Note note);
// The tone the score calls for: "doux", "neutre", "ferme".
std::string_view ton_de_la_note(Note note);

// The subject of a reminder by tone; {factures}, {du} and {jours} are filled in.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> OBJETS{{
    {"doux", "Petit rappel : {factures} — {du}"},
    {"neutre", "Suivi : {factures} — {du} échu"},
    {"ferme", "Avis de retard de paiement : {factures} — {du} ({jours} jours de retard)"},
}};

// How the draft is to be written, by tone.
inline constexpr std::array<std::pair<std::string_view, std::string_view>, 3> CONSIGNES{{
    {"doux", "aimable, suppose un oubli ; une phrase de compréhension (« je sais que les semaines filent »)"},
    {"neutre", "professionnel, sans jugement ; les faits seulement"},
    {"ferme", "direct, une date limite, ni chaleur ni accusation"},
}};

// The entry of `table` for `ton` (empty when none).
std::string_view selon_le_ton(const std::array<std::pair<std::string_view, std::string_view>, 3>& table,
                              std::string_view ton);

struct Notation {
  Note note = Note::parfois_en_retard;
  std::int64_t a_l_heure = 0;  // invoices settled on time
  std::int64_t comptees = 0;   // invoices counted

  // "bon payeur (3 à l'heure sur 4)", or with too few counted
  // "parfois en retard (2 facture(s) échue(s) sur 12 mois : trop peu pour noter)".
  std::string libelle() const;
};

// The reminder of one client.
struct Relance {
  std::string client;  // the name shown
  Notation notation;
  std::vector<Etat> en_retard;  // most days late first
  std::optional<Paiement> paiement_recent{};
  bool douteux = false;  // looks like a test or internal account

  // The sum of the overdue balances.
  Decimal du() const;
  // The greatest number of days late.
  std::int64_t retard_max() const;
  // No recent payment and not a doubtful account.
  bool a_rediger() const;
};

// The statuses of the day, by document number.
using EtatsParNumero = std::map<std::string, Etat, std::less<>>;

// A client name's key: case-folded, runs of white space made one space, trimmed.
std::string cle_du_client(std::string_view nom);
// The payment score of one client's invoices on `jour`.
Notation noter(const std::vector<Piece>& factures, const EtatsParNumero& etats, Jour jour);
// The day's reminders, most days late first, then by name.
std::vector<Relance> relances(const std::vector<Piece>& pieces, const std::vector<Etat>& etats, Jour jour,
                              const std::function<bool(std::string_view)>& douteux);
// The payment deadline of a firm reminder sent on `jour`.
Jour date_limite(Jour jour);

}  // namespace orvalin::billing::domain
