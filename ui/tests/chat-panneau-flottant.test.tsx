import { render } from '@testing-library/react';
import { useRef } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { PanneauFlottant } from '../src/chat/menus/PanneauFlottant';

// jsdom has no layout: each element gets the rectangle its test id names.
const RECTANGLES: Record<string, [top: number, bottom: number, left: number, right: number]> = {
  entete: [0, 60, 0, 1000],
  accord: [400, 600, 0, 1000],
  saisie: [620, 780, 0, 1000],
  bouton: [700, 730, 100, 180],
};

beforeEach(() => {
  vi.spyOn(Element.prototype, 'getBoundingClientRect').mockImplementation(function (this: Element) {
    const [top, bottom, left, right] = RECTANGLES[this.getAttribute('data-testid') ?? ''] ?? [0, 0, 0, 0];
    return { top, bottom, left, right, x: left, y: top, width: right - left, height: bottom - top, toJSON: () => ({}) } as DOMRect;
  });
  vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockImplementation(function (this: HTMLElement) {
    return this.getAttribute('role') === 'menu' ? 150 : 0;
  });
  vi.spyOn(HTMLElement.prototype, 'scrollWidth', 'get').mockImplementation(function (this: HTMLElement) {
    return this.getAttribute('role') === 'menu' ? 200 : 0;
  });
  Object.assign(window, { innerWidth: 1000, innerHeight: 800 });
});

afterEach(() => vi.restoreAllMocks());

function Page({ enAccord }: { enAccord: boolean }) {
  const ancre = useRef<HTMLButtonElement>(null);
  const panneau = useRef<HTMLDivElement>(null);
  return (
    <div className={enAccord ? 'page chat en-accord' : 'page chat'}>
      <header data-testid="entete" />
      {enAccord && <div className="accord" data-testid="accord" />}
      <form className="saisie" data-testid="saisie">
        <button ref={ancre} type="button" data-testid="bouton" />
      </form>
      <PanneauFlottant ancre={ancre} panneau={panneau} prefere="haut" aligne="gauche" id="m" label="Modèle">
        <button type="button" role="menuitemradio" aria-checked="false">
          A
        </button>
      </PanneauFlottant>
    </div>
  );
}

describe('PanneauFlottant', () => {
  it('ne couvre jamais le panneau d’accord, et le formulaire n’est alors plus un obstacle', () => {
    render(<Page enAccord />);
    const menu = document.body.querySelector<HTMLElement>('[role="menu"]')!;
    expect(menu.parentElement).toBe(document.body);
    expect(menu.dataset.sens).toBe('haut');
    expect(menu.style.bottom).toBe('408px');
    expect(menu.style.maxHeight).toBe('324px');
    expect(menu.style.visibility).toBe('');
  });

  it('sans accord, s’ouvre au-dessus du formulaire de saisie', () => {
    render(<Page enAccord={false} />);
    const menu = document.body.querySelector<HTMLElement>('[role="menu"]')!;
    expect(menu.style.bottom).toBe('188px');
    expect(menu.style.left).toBe('100px');
    expect(menu.getAttribute('aria-label')).toBe('Modèle');
  });
});
