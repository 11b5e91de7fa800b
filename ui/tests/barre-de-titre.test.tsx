import { fireEvent, render } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { describe, expect, it } from 'vitest';
import { PontFactice } from '../src/pont/factice';
import { creerTraduction } from '../src/textes/langue';
import { BarreDeTitre } from '../src/vues/BarreDeTitre';

function monter() {
  const pont = new PontFactice();
  render(
    <I18nextProvider i18n={creerTraduction('fr')}>
      <BarreDeTitre pont={pont} />
    </I18nextProvider>,
  );
  const fenetre = () => pont.appels.filter((a) => a.commande.startsWith('plugin:window|'));
  return { pont, fenetre };
}

describe('barre de titre d’une fenêtre sans cadre', () => {
  it('déplace la fenêtre une fois le pointeur parti de quelques pixels ; un double clic l’agrandit sans déplacement', async () => {
    const { fenetre } = monter();
    const barre = document.querySelector('.barre-titre')!;
    // A double click: two presses and releases where they were.
    fireEvent.mouseDown(barre, { button: 0, detail: 1, screenX: 300, screenY: 10 });
    fireEvent.mouseMove(window, { buttons: 1, screenX: 301, screenY: 11 });
    fireEvent.mouseUp(window, { button: 0 });
    fireEvent.mouseDown(barre, { button: 0, detail: 2, screenX: 300, screenY: 10 });
    fireEvent.mouseUp(window, { button: 0 });
    // Another button, or a press on the bar's own buttons, moves nothing.
    fireEvent.mouseDown(barre, { button: 2, detail: 1, screenX: 300, screenY: 10 });
    fireEvent.mouseDown(document.querySelector('.barre-titre .fenetre button')!, { button: 0, detail: 1 });
    fireEvent.mouseMove(window, { buttons: 1, screenX: 340, screenY: 40 });
    await Promise.resolve();
    expect(fenetre()).toEqual([{ commande: 'plugin:window|toggle_maximize', args: {} }]);
    // A drag: the move starts once, past the threshold.
    fireEvent.mouseDown(barre, { button: 0, detail: 1, screenX: 300, screenY: 10 });
    fireEvent.mouseMove(window, { buttons: 1, screenX: 306, screenY: 10 });
    fireEvent.mouseMove(window, { buttons: 1, screenX: 320, screenY: 30 });
    await Promise.resolve();
    expect(fenetre()).toEqual([
      { commande: 'plugin:window|toggle_maximize', args: {} },
      { commande: 'plugin:window|start_dragging', args: {} },
    ]);
  });

  it('redimensionne depuis chacun de ses huit bords, dans la direction du bord', async () => {
    const { fenetre } = monter();
    const bords = [...document.querySelectorAll<HTMLElement>('.bord-fenetre')];
    expect(bords).toHaveLength(8);
    for (const b of bords) fireEvent.mouseDown(b, { button: 0 });
    await Promise.resolve();
    expect(fenetre().map((a) => a.args)).toEqual(
      ['North', 'South', 'East', 'West', 'NorthEast', 'NorthWest', 'SouthEast', 'SouthWest'].map((direction) => ({ direction })),
    );
    expect(new Set(fenetre().map((a) => a.commande))).toEqual(new Set(['plugin:window|start_resize_dragging']));
  });
});
