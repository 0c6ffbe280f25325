import { memo } from 'react';
import {
  Activity,
  ArrowUpRight,
  CalendarDays,
  ChevronLeft,
  ChevronRight,
  Image,
  Layers,
  Star,
} from 'lucide-react';
import { BrandLogo, Wordmark, dayFromKey, dayKey } from './helpers.jsx';
import { dayKeyToDisplay, formatDayLong, formatMonthLabel, formatNumber } from './format.js';

// The cells of a month grid, Monday first: a day key per day and null for a blank cell.
export function monthCells(month) {
  const year = month.getFullYear();
  const m = month.getMonth();
  const days = new Date(year, m + 1, 0).getDate();
  const offset = (new Date(year, m, 1).getDay() + 6) % 7;
  const count = Math.ceil((days + offset) / 7) * 7;
  const cells = [];
  for (let i = 0; i < count; i += 1) {
    const day = i - offset + 1;
    cells.push(day >= 1 && day <= days ? { key: dayKey(new Date(year, m, day)), day } : null);
  }
  return cells;
}

export function heatLevel(count, maxCount) {
  if (!count) return 0;
  return Math.max(1, Math.ceil((count / maxCount) * 4));
}

const statCards = [
  { label: 'Itens salvos', field: 'total', Icon: Layers, note: 'Seu acervo local', filter: 'all' },
  { label: 'Favoritos', field: 'favorites', Icon: Star, note: 'Sempre à mão', filter: 'favorites' },
  { label: 'Imagens', field: 'images', Icon: Image, note: 'Prints e texto OCR', filter: 'image' },
];

function Dashboard({ overview, month, selectedDay, today, onMonth, onDay, onFilter }) {
  const cells = monthCells(month);
  const counts = new Map(overview.days.map((entry) => [entry.day, entry.count]));
  const monthTotal = overview.days.reduce((sum, entry) => sum + entry.count, 0);
  const maxCount = Math.max(1, ...overview.days.map((entry) => entry.count));
  const todayKey = today ?? dayKey(new Date());
  const monthLabel = formatMonthLabel(month);
  const previousMonth = new Date(month.getFullYear(), month.getMonth() - 1, 1);
  const nextMonth = new Date(month.getFullYear(), month.getMonth() + 1, 1);
  const selectedCount = counts.get(selectedDay) ?? 0;

  return (
    <div className="dashboard">
      <div className="dashboard-left">
        <div className="stat-grid">
          {statCards.map(({ label, field, Icon, note, filter }) => (
            <button
              key={field}
              type="button"
              className="stat-card"
              onClick={() => onFilter(filter)}
            >
              <span className="stat-label">
                <Icon size={15} />
                {label}
                <ArrowUpRight size={13} />
              </span>
              <strong>{formatNumber(overview[field])}</strong>
              <small>{note}</small>
            </button>
          ))}
        </div>
        <div className="memory-card">
          <div className="memory-copy">
            <span className="eyebrow">MENOS PROCURA. MAIS FLUXO.</span>
            <h2>
              Uma memória
              <br />
              para suas ideias.
            </h2>
            <p>
              Texto, links e prints.
              <br />
              Tudo no seu espaço, tudo encontrável.
            </p>
            <span className="local-badge">100% local</span>
          </div>
          <div className="memory-art" aria-hidden="true">
            <span className="orbital orbit-one" />
            <span className="orbital orbit-two" />
            <BrandLogo className="memory-logo" />
            <Wordmark className="memory-wordmark" />
            <span className="art-dot dot-one" />
            <span className="art-dot dot-two" />
          </div>
        </div>
        <section className="activity-card" aria-label="Grade de atividade do mês">
          <div className="activity-summary">
            <span className="panel-title">
              <Activity size={15} />
              Sua atividade
            </span>
            <strong>
              {formatNumber(monthTotal)}
              <small> capturas</small>
            </strong>
            <p className="activity-month">
              {monthLabel} · {overview.days.length} dias ativos
            </p>
            <p className="activity-note">Clique em um dia para explorar.</p>
          </div>
          <div className="heatmap-block">
            <div className="heatmap">
              {cells.map((cell, i) => {
                if (!cell) return <span key={`b${i}`} className="heat-cell blank" />;
                const n = counts.get(cell.key) ?? 0;
                const date = dayKeyToDisplay(cell.key);
                const classes = ['heat-cell', `level-${heatLevel(n, maxCount)}`];
                if (cell.key === selectedDay) classes.push('chosen');
                return (
                  <button
                    key={cell.key}
                    type="button"
                    className={classes.join(' ')}
                    aria-label={`${date}: ${n} capturas`}
                    title={`${date} · ${n} capturas`}
                    onClick={() => onDay(cell.key)}
                  />
                );
              })}
            </div>
            <div className="heat-legend">
              Menos
              {[0, 1, 2, 3, 4].map((level) => (
                <i key={level} className={`level-${level}`} />
              ))}
              Mais
            </div>
          </div>
        </section>
      </div>
      <section className="calendar-card" aria-label="Calendário de capturas">
        <span className="panel-title">
          <CalendarDays size={16} />
          Explore por dia
        </span>
        <div className="month-navigation">
          <span className="month-name">{monthLabel}</span>
          <span className="month-arrows">
            <button type="button" aria-label="Mês anterior" onClick={() => onMonth(previousMonth)}>
              <ChevronLeft size={16} />
            </button>
            <button type="button" aria-label="Próximo mês" onClick={() => onMonth(nextMonth)}>
              <ChevronRight size={16} />
            </button>
          </span>
        </div>
        <div className="weekdays" aria-hidden="true">
          {['S', 'T', 'Q', 'Q', 'S', 'S', 'D'].map((letter, i) => (
            <span key={i}>{letter}</span>
          ))}
        </div>
        <div className="calendar-days">
          {cells.map((cell, i) => {
            if (!cell) return <span key={`b${i}`} className="calendar-blank" />;
            const n = counts.get(cell.key) ?? 0;
            const classes = [];
            if (cell.key === todayKey) classes.push('today');
            if (cell.key === selectedDay) classes.push('selected-day');
            return (
              <button
                key={cell.key}
                type="button"
                className={classes.join(' ') || undefined}
                aria-pressed={cell.key === selectedDay}
                aria-label={`${dayKeyToDisplay(cell.key)}, ${n} capturas`}
                onClick={() => onDay(cell.key)}
              >
                {cell.day}
                <i className={counts.has(cell.key) ? 'has-captures' : undefined} />
              </button>
            );
          })}
        </div>
        <div className="calendar-selection">
          {selectedDay ? (
            <>
              <strong>{formatDayLong(dayFromKey(selectedDay))}</strong>
              <span>{selectedCount} capturas neste dia</span>
            </>
          ) : (
            <>
              <strong>Seu histórico, no seu tempo</strong>
              <span>Selecione uma data para filtrar</span>
            </>
          )}
        </div>
        <div className="calendar-actions">
          <button
            type="button"
            onClick={() => {
              const now = new Date();
              onMonth(new Date(now.getFullYear(), now.getMonth(), 1));
              onDay(dayKey(now));
            }}
          >
            Hoje
          </button>
          <button type="button" disabled={!selectedDay} onClick={() => onDay('')}>
            Todos os dias
          </button>
        </div>
      </section>
    </div>
  );
}

function sameOverview(a, b) {
  if (a === b) return true;
  const totals = ['total', 'favorites', 'images', 'uses'];
  if (totals.some((field) => a[field] !== b[field]) || a.days.length !== b.days.length)
    return false;
  return a.days.every((entry, i) => entry.day === b.days[i].day && entry.count === b.days[i].count);
}

// Every refresh answers a new overview; the dashboard is drawn again only when it reads differently.
export default memo(
  Dashboard,
  (a, b) =>
    sameOverview(a.overview, b.overview) &&
    a.month === b.month &&
    a.selectedDay === b.selectedDay &&
    a.today === b.today &&
    a.onMonth === b.onMonth &&
    a.onDay === b.onDay &&
    a.onFilter === b.onFilter,
);
