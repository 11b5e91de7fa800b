import i18next, { type i18n as I18n } from 'i18next';
import { initReactI18next } from 'react-i18next';
import { en } from './en';
import { fr } from './fr';
import { lireStockage, ecrireStockage, retirerStockage } from '../coeur/stockage';

export const LANGUES = ['fr', 'en'] as const;
export type Langue = (typeof LANGUES)[number];
export type ChoixDeLangue = Langue | 'systeme';
export const CLE_LANGUE = 'orvalin.langue';

export const RESSOURCES = { fr, en } as const;
export const ESPACES_DE_NOMS = Object.keys(fr) as Array<keyof typeof fr>;

export function estLangue(code: unknown): code is Langue {
  return typeof code === 'string' && (LANGUES as readonly string[]).includes(code);
}

/** The system's preferred languages, most preferred first. */
export function languesDuSysteme(nav: Pick<Navigator, 'languages' | 'language'> | undefined = globalThis.navigator): string[] {
  if (!nav) return [];
  if (nav.languages && nav.languages.length > 0) return [...nav.languages];
  return nav.language ? [nav.language] : [];
}

export function resoudreChoix(choix: ChoixDeLangue, systeme: readonly string[] = languesDuSysteme()): Langue {
  if (choix !== 'systeme' && estLangue(choix)) return choix;
  for (const code of systeme) {
    const primaire = code.toLowerCase().split(/[-_]/)[0];
    if (estLangue(primaire)) return primaire;
  }
  return 'en';
}

export function lireChoixDeLangue(): ChoixDeLangue {
  const stocke = lireStockage(CLE_LANGUE);
  return estLangue(stocke) ? stocke : 'systeme';
}

function stockerChoix(choix: ChoixDeLangue): void {
  if (choix === 'systeme') retirerStockage(CLE_LANGUE);
  else ecrireStockage(CLE_LANGUE, choix);
}

/** A translation instance set up synchronously with every text in memory. */
export function creerTraduction(langue: Langue): I18n {
  const instance = i18next.createInstance();
  void instance.use(initReactI18next).init({
    lng: langue,
    supportedLngs: [...LANGUES],
    fallbackLng: false,
    resources: RESSOURCES,
    ns: ESPACES_DE_NOMS,
    defaultNS: 'commun',
    nsSeparator: ':',
    keySeparator: '.',
    initAsync: false,
    returnNull: false,
    returnEmptyString: true,
    // The view inserts text, never markup: React does the escaping.
    interpolation: { escapeValue: false },
  });
  return instance;
}

type Ecouteur = (choix: ChoixDeLangue, langue: Langue) => void;

/** The interface language: the user's choice kept in local storage and on the root `lang`. */
export class Langues {
  readonly i18n: I18n;
  private choix: ChoixDeLangue;
  private readonly ecouteurs = new Set<Ecouteur>();

  constructor(private readonly systeme: () => readonly string[] = languesDuSysteme) {
    this.choix = lireChoixDeLangue();
    this.i18n = creerTraduction(resoudreChoix(this.choix, this.systeme()));
    this.marquerRacine();
  }

  get langueCourante(): Langue {
    return this.i18n.language as Langue;
  }

  get choixDeLangue(): ChoixDeLangue {
    return this.choix;
  }

  choisirLangue(choix: ChoixDeLangue): void {
    this.choix = choix;
    stockerChoix(choix);
    const langue = resoudreChoix(choix, this.systeme());
    void this.i18n.changeLanguage(langue);
    this.marquerRacine();
    for (const e of [...this.ecouteurs]) e(choix, langue);
  }

  ecouterLangue(ecouteur: Ecouteur): () => void {
    this.ecouteurs.add(ecouteur);
    return () => this.ecouteurs.delete(ecouteur);
  }

  /** The runtime's resolved interface language wins whenever it is supported. */
  alignerLangue(langue: { interface?: unknown; interface_source?: unknown } | null | undefined): void {
    if (!langue) return;
    const code = langue.interface;
    this.choix = langue.interface_source === 'user' && estLangue(code) ? code : 'systeme';
    stockerChoix(this.choix);
    if (estLangue(code) && code !== this.langueCourante) void this.i18n.changeLanguage(code);
    this.marquerRacine();
  }

  private marquerRacine(): void {
    if (typeof document !== 'undefined') document.documentElement.lang = this.langueCourante;
  }
}
