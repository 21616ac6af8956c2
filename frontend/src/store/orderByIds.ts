/**
 * Orders records by the position of their id in ids. Records whose id is not
 * listed come last, in their previous relative order (the sort is stable).
 * Returns a new list; the input is left alone.
 */
export function orderByIds<T extends { id: number }>(records: readonly T[], ids: readonly number[]): T[] {
  const position = new Map<number, number>();
  ids.forEach((id, index) => {
    if (!position.has(id)) position.set(id, index);
  });
  const rank = (record: T) => position.get(record.id) ?? Number.MAX_SAFE_INTEGER;
  return [...records].sort((a, b) => rank(a) - rank(b));
}
