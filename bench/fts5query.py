# The SQLite FTS5 side of the query part of bench/compare.sh, timed in-process:
#   fts5query.py DB REPS SNIPPETQUERY QUERY...
# Each query (written as deskseek takes it: words separated by spaces are
# ANDed, " | " between words is OR) runs REPS times as the top 20 by rank;
# then the first page of 20 snippets of SNIPPETQUERY, REPS times.
# Prints "query<TAB>TEXT<TAB>ROWS<TAB>MEDIAN_MS" and
# "snippets<TAB>TEXT<TAB>ROWS<TAB>MEDIAN_MS".
import sqlite3, statistics, sys, time


def fts5_syntax(query):
    if ' | ' in query:
        return ' OR '.join(w.strip() for w in query.split('|'))
    return ' AND '.join(query.split())


def median_ms(con, sql, match, reps):
    times, rows = [], 0
    for _ in range(reps):
        t0 = time.perf_counter()
        rows = len(con.execute(sql, (match,)).fetchall())
        times.append((time.perf_counter() - t0) * 1000.0)
    return rows, statistics.median_low(times)


def main():
    db, reps, snippet_query, queries = sys.argv[1], max(1, int(sys.argv[2])), sys.argv[3], sys.argv[4:]
    con = sqlite3.connect(db)
    top = "SELECT rowid FROM d WHERE d MATCH ? ORDER BY rank LIMIT 20"
    for q in queries:
        rows, ms = median_ms(con, top, fts5_syntax(q), reps)
        print(f"query\t{q}\t{rows}\t{ms:.4f}")
    snip = ("SELECT path, snippet(d, 1, '', '', '...', 32) FROM d WHERE d MATCH ? "
            "ORDER BY rank LIMIT 20")
    rows, ms = median_ms(con, snip, fts5_syntax(snippet_query), reps)
    print(f"snippets\t{snippet_query}\t{rows}\t{ms:.4f}")


main()
