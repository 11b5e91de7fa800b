#pragma once
// The guaranteed cover: a drafted deliverable always gets a cover page, a table
// of contents and numbered headings, whatever the model filled in. What the code
// knows (the company, the subject and work package, the buyer) fills the cover,
// and a value the user chose in the layout always wins.

#include <string>
#include <utility>

#include "documents/domain/composition.hpp"
#include "documents/domain/style.hpp"

namespace orvalin::documents::domain {

// What the code knows for a cover page: the company, the subject, the buyer, the date.
struct Couverture {
  std::string emetteur{};
  std::string sous_titre{};
  std::string destinataire{};
  std::string date{};

  bool operator==(const Couverture&) const = default;
};

// The composition and style to produce: cover, contents and numbering turned
// on, the cover texts the style leaves empty taken from `couverture`. With no
// subtitle in either, a title "head — rest" is split: the head stays the title,
// the rest becomes the subtitle and the whole title the page header (unless the
// style has one).
std::pair<Composition, StyleDocument> garantir(Composition composition, StyleDocument style,
                                               const Couverture& couverture);

}  // namespace orvalin::documents::domain
