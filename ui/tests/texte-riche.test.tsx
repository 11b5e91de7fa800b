import { render } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { describe, expect, it } from 'vitest';
import { creerTraduction } from '../src/textes/langue';
import { TexteRiche } from '../src/vues/TexteRiche';

function montrer(cle: string, valeurs: Record<string, string>, langue: 'fr' | 'en' = 'fr') {
  return render(
    <I18nextProvider i18n={creerTraduction(langue)}>
      <p data-testid="t">
        <TexteRiche cle={cle} valeurs={valeurs} />
      </p>
    </I18nextProvider>,
  ).getByTestId('t');
}

describe('TexteRiche', () => {
  it('met en gras la valeur entourée par le texte du dictionnaire', () => {
    const p = montrer('app:d2.repondraAvec', { agent: "l'Assistant", modele: 'En ligne' });
    expect(p.textContent).toBe("l'Assistant répondra avec En ligne.");
    expect(p.querySelector('strong')?.textContent).toBe('En ligne');
  });

  it('montre une valeur faite de balises comme du texte', () => {
    const p = montrer('app:d2.repondraAvec', { agent: '<img src=x onerror=alert(1)> & co', modele: '<code>x</code>' });
    expect(p.querySelector('img')).toBeNull();
    expect(p.querySelector('code')).toBeNull();
    expect(p.querySelectorAll('strong')).toHaveLength(1);
    expect(p.textContent).toBe('<img src=x onerror=alert(1)> & co répondra avec <code>x</code>.');
  });
});
