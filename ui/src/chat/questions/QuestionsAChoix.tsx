import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import type { QuestionAChoix, ReponseAQuestion } from '../../contrat/genere';
import {
  allerA,
  choisir,
  choisirAutre,
  composerReponses,
  estDonnee,
  estRecommandee,
  etatInitial,
  precedente,
  resumeDeReponse,
  sansSuffixe,
  suivante,
  taperAutre,
  toutesDonnees,
  validerAutre,
  type EtatDesQuestions,
} from './etat';

export interface ProprietesDesQuestions {
  questions: QuestionAChoix[];
  auteur: string;
  envoyer: (texte: string, reponses: ReponseAQuestion[]) => void;
}

/** Walks the user through the agent's questions and sends every answer at once. */
export function QuestionsAChoix({ questions, auteur, envoyer }: ProprietesDesQuestions) {
  const { t } = useTranslation();
  const [etat, setEtat] = useState<EtatDesQuestions>(() => etatInitial(questions));
  const [envoye, setEnvoye] = useState(false);
  const corps = useRef<HTMLDivElement>(null);
  const seule = questions.length === 1;

  const envoyerSiPret = (e: EtatDesQuestions) => {
    if (envoye || !toutesDonnees(e)) return;
    setEnvoye(true);
    const { texte, reponses } = composerReponses(questions, e, (entete, r) => t('chat:questions.ligne', { entete, reponses: r }));
    envoyer(texte, reponses);
  };

  /** Every move goes through here: with one question, leaving its step sends. */
  const aller = (suite: EtatDesQuestions) => {
    if (seule && suite.etape > etat.etape) {
      setEtat(suite);
      envoyerSiPret(suite);
      return;
    }
    setEtat(suite);
  };

  useEffect(() => {
    const cible = corps.current?.querySelector<HTMLElement>('[data-premier]');
    cible?.focus();
  }, [etat.etape]);

  const q = questions[etat.etape];
  const r = etat.reponses[etat.etape];
  return (
    <section className="questions-a-choix" aria-label={t('chat:questions.titre', { count: questions.length, auteur })}>
      <h3>{t('chat:questions.titre', { count: questions.length, auteur })}</h3>
      {!seule && (
        <nav className="questions-etapes" aria-label={t('chat:questions.etapes')}>
          {questions.map((question, i) => (
            <button
              key={i}
              type="button"
              className={[i === etat.etape ? 'active' : '', estDonnee(etat.reponses[i]) ? 'faite' : ''].join(' ').trim()}
              onClick={() => aller(allerA(etat, i))}
            >
              {question.header}
            </button>
          ))}
          <button type="button" disabled={!toutesDonnees(etat)} onClick={() => aller(allerA(etat, questions.length))}>
            {t('chat:questions.envoyer')}
          </button>
        </nav>
      )}
      <div ref={corps}>
        {q && r ? (
          <fieldset className="questions-corps">
            <legend>{q.question}</legend>
            <p className="questions-aide">{t(q.multiSelect ? 'chat:questions.plusieurs' : 'chat:questions.un')}</p>
            {q.options.map((o, i) => {
              const choisie = r.choix.includes(o.label);
              const marque = q.multiSelect ? (choisie ? '☑' : '☐') : choisie ? '●' : '○';
              return (
                <button
                  key={o.label}
                  type="button"
                  aria-pressed={choisie}
                  data-premier={i === 0 ? '' : undefined}
                  className="question-option"
                  onClick={() => aller(choisir(etat, q, o.label))}
                >
                  <span aria-hidden="true">{marque}</span> <strong>{sansSuffixe(o.label)}</strong>
                  {estRecommandee(o.label) && <span className="badge">{t('chat:questions.recommande')}</span>}
                  {o.description !== '' && <span className="question-description">{o.description}</span>}
                </button>
              );
            })}
            <button
              type="button"
              aria-pressed={r.autreOuvert}
              className="question-option"
              data-premier={q.options.length === 0 ? '' : undefined}
              onClick={() => aller(choisirAutre(etat, q))}
            >
              <span aria-hidden="true">{q.multiSelect ? (r.autreOuvert ? '☑' : '☐') : r.autreOuvert ? '●' : '○'}</span>{' '}
              <strong>{t('chat:questions.autre')}</strong>
              <span className="question-description">{t('chat:questions.autreAide')}</span>
            </button>
            {r.autreOuvert && (
              <div className="question-autre">
                <input
                  autoFocus
                  aria-label={t('chat:questions.votreReponseA', { question: q.question })}
                  placeholder={t('chat:questions.votreReponse')}
                  value={r.autre}
                  onChange={(ev) => setEtat(taperAutre(etat, ev.target.value))}
                  onKeyDown={(ev) => {
                    if (ev.key === 'Enter' && !ev.nativeEvent.isComposing) {
                      ev.preventDefault();
                      aller(validerAutre(etat));
                    }
                  }}
                />
                <button type="button" disabled={r.autre.trim() === ''} onClick={() => aller(validerAutre(etat))}>
                  {t('chat:questions.valider')}
                </button>
              </div>
            )}
            <div className="questions-pied">
              {etat.etape > 0 && (
                <button type="button" className="lien" onClick={() => aller(precedente(etat))}>
                  {t('chat:questions.retour')}
                </button>
              )}
              {q.multiSelect && (
                <button type="button" disabled={!estDonnee(r)} onClick={() => aller(suivante(etat))}>
                  {t(seule ? 'chat:questions.envoyer' : 'chat:questions.suivant')}
                </button>
              )}
            </div>
          </fieldset>
        ) : (
          <div className="questions-resume">
            <h4>{t('chat:questions.vosReponses')}</h4>
            <dl>
              {questions.map((question, i) => {
                const rep = etat.reponses[i]!;
                return (
                  <div key={i}>
                    <dt>{question.question}</dt>
                    <dd>{estDonnee(rep) ? resumeDeReponse(rep) : t('chat:questions.sansReponse')}</dd>
                  </div>
                );
              })}
            </dl>
            <button type="button" className="lien" onClick={() => aller(precedente(etat))}>
              {t('chat:questions.retour')}
            </button>
            <button type="button" data-premier="" disabled={!toutesDonnees(etat) || envoye} onClick={() => envoyerSiPret(etat)}>
              {t('chat:questions.envoyerLesReponses')}
            </button>
          </div>
        )}
      </div>
    </section>
  );
}
