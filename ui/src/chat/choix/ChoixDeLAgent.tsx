import { useTranslation } from 'react-i18next';
import type { MembreEquipe } from '../../contrat/genere';
import { cleDeFiche, nomAffiche } from '../../textes/libelles';
import { Tete } from '../tetes/Tete';
import { MenuDeChoix } from './MenuDeChoix';

/** The cards that have a phrase of their own in the agent menu. */
const PHRASES: ReadonlySet<string> = new Set([
  'memoire_technique',
  'assistant',
  'lecteur_dce',
  'developpeur',
  'motion_designer',
  'gestion_facturation',
  'graphiste',
]);

export interface ProprietesChoixDeLAgent {
  ouvert: boolean;
  changerOuvert: (ouvert: boolean) => void;
  membres: readonly MembreEquipe[];
  courant: string | null;
  /** Called with another member's id; whether it needs a confirmation is the caller's business. */
  choisir: (id: string) => void;
}

/** Who answers the next message; the chat page shows it only when the team has more than one member. */
export function ChoixDeLAgent({ ouvert, changerOuvert, membres, courant, choisir }: ProprietesChoixDeLAgent) {
  const { t } = useTranslation();
  const actuel = membres.find((m) => m.id === courant);
  const phrase = (m: MembreEquipe): string => {
    const cle = cleDeFiche(m.template);
    if (cle && PHRASES.has(cle)) return t(`chat:selecteur.phrase.${cle}`);
    const role = nomAffiche(t, m.template, m.role ?? '');
    return role && role !== nomAffiche(t, m.template, m.name) ? role : '';
  };
  return (
    <MenuDeChoix
      ouvert={ouvert}
      changerOuvert={changerOuvert}
      declencheur={<span className="nom">{actuel ? nomAffiche(t, actuel.template, actuel.name) : t('chat:selecteur.agent')}</span>}
      infobulle={t('chat:selecteur.changerDAgent')}
      titre={t('chat:selecteur.avecQui')}
      classe="choix-agent"
      aligne="gauche"
    >
      {(fermer) =>
        membres.map((m) => {
          const choisi = m.id === courant;
          const texte = phrase(m);
          return (
            <button
              key={m.id}
              type="button"
              role="menuitemradio"
              aria-checked={choisi}
              className="item-choix"
              onClick={() => {
                fermer();
                if (!choisi) choisir(m.id);
              }}
            >
              <Tete membre={m} taille={20} />
              <span className="item-texte">
                <span className="item-nom">{nomAffiche(t, m.template, m.name)}</span>
                {texte && <span className="item-phrase">{texte}</span>}
              </span>
              {choisi && (
                <span className="coche" aria-hidden="true">
                  ✓
                </span>
              )}
            </button>
          );
        })
      }
    </MenuDeChoix>
  );
}
