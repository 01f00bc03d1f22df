package java.lang;

/**
 * The regular expressions behind String.matches, split, replaceAll and replaceFirst: a
 * backtracking matcher over a small instruction program. Supported: literals and escapes, '.',
 * classes [..] with ranges and negation, \d \D \w \W \s \S, ^ $ \b \B, groups (..) and (?:..),
 * alternation, and the quantifiers * + ? {n} {n,} {n,m}, greedy or lazy (a trailing '+' for
 * possessive is accepted and treated as greedy).
 */
final class Regex {
    private static final int CHAR = 0, ANY = 1, CLASS = 2, SPLIT = 3, JMP = 4, SAVE = 5, BOL = 6, EOL = 7,
        WORDB = 8, NWORDB = 9, LOOP = 10, MATCH = 11;

    // Program.
    private int[] op = new int[32], a = new int[32], b = new int[32];
    private int n;
    private CharClass[] classes = new CharClass[8];
    private int nclasses;
    private int ngroups = 1;
    private int nloops;

    // Parser state.
    private final String pat;
    private int p;

    private Regex(String pattern) {
        pat = pattern;
        int save0 = emit(SAVE, 0, 0);
        parseAlternation();
        if (p < pat.length()) throw error("Unmatched closing ')'");
        emit(SAVE, 1, 0);
        emit(MATCH, 0, 0);
        if (save0 != 0) throw new InternalError();
    }

    private IllegalArgumentException error(String what) {
        return new IllegalArgumentException(what + " near index " + p + "\n" + pat);
    }

    // ---- syntax tree, built by the parser and then emitted

    private static final class Node {
        int kind;           // 0 seq, 1 alt, 2 atom (one instruction), 3 group, 4 repeat
        int atomOp, atomArg;
        Node[] kids = new Node[2];
        int nkids;
        int group = -1;     // capturing group number, or -1
        int min, max;       // repeat bounds, max -1 = unbounded
        boolean lazy;

        Node(int kind) { this.kind = kind; }

        void add(Node k) {
            if (nkids == kids.length) {
                Node[] w = new Node[kids.length * 2];
                System.arraycopy(kids, 0, w, 0, nkids);
                kids = w;
            }
            kids[nkids++] = k;
        }
    }

    private void parseAlternation() { emitNode(parseAlt()); }

    private Node parseAlt() {
        Node first = parseSeq();
        if (p >= pat.length() || pat.charAt(p) != '|') return first;
        Node alt = new Node(1);
        alt.add(first);
        while (p < pat.length() && pat.charAt(p) == '|') {
            p++;
            alt.add(parseSeq());
        }
        return alt;
    }

    private Node parseSeq() {
        Node seq = new Node(0);
        while (p < pat.length()) {
            char c = pat.charAt(p);
            if (c == '|' || c == ')') break;
            Node atom = parseAtom();
            atom = parseQuantifier(atom);
            seq.add(atom);
        }
        return seq;
    }

    private Node atom(int o, int arg) {
        Node x = new Node(2);
        x.atomOp = o;
        x.atomArg = arg;
        return x;
    }

    private Node parseAtom() {
        char c = pat.charAt(p++);
        switch (c) {
            case '.': return atom(ANY, 0);
            case '^': return atom(BOL, 0);
            case '$': return atom(EOL, 0);
            case '[': return atom(CLASS, addClass(parseClass()));
            case '(': {
                Node g = new Node(3);
                if (pat.startsWith("?:", p)) p += 2;
                else if (p < pat.length() && pat.charAt(p) == '?') throw error("Unsupported group");
                else g.group = ngroups++;
                g.add(parseAlt());
                if (p >= pat.length() || pat.charAt(p) != ')') throw error("Unclosed group");
                p++;
                return g;
            }
            case '*': case '+': case '?': case '{':
                throw error("Dangling meta character '" + c + "'");
            case '\\': {
                if (p >= pat.length()) throw error("Unexpected internal error");
                char e = pat.charAt(p++);
                switch (e) {
                    case 'b': return atom(WORDB, 0);
                    case 'B': return atom(NWORDB, 0);
                    case 'd': case 'D': case 'w': case 'W': case 's': case 'S': {
                        CharClass cc = new CharClass();
                        cc.addPredefined(e);
                        return atom(CLASS, addClass(cc));
                    }
                    default: return atom(CHAR, escapeChar(e));
                }
            }
            default: return atom(CHAR, c);
        }
    }

    private int escapeChar(char e) {
        switch (e) {
            case 't': return '\t';
            case 'n': return '\n';
            case 'r': return '\r';
            case 'f': return '\f';
            case 'a': return '\u0007';
            case 'e': return '\u001b';
            case '0': {
                int v = 0, k = 0;
                while (k < 3 && p < pat.length() && pat.charAt(p) >= '0' && pat.charAt(p) <= '7') {
                    v = v * 8 + (pat.charAt(p++) - '0');
                    k++;
                }
                return v;
            }
            case 'x': return hex(2);
            case 'u': return hex(4);
            default:
                if ((e >= 'a' && e <= 'z') || (e >= 'A' && e <= 'Z') || (e >= '0' && e <= '9'))
                    throw error("Illegal/unsupported escape sequence");
                return e;
        }
    }

    private int hex(int digits) {
        int v = 0;
        for (int k = 0; k < digits; k++) {
            if (p >= pat.length()) throw error("Illegal hexadecimal escape sequence");
            int d = Character.digit(pat.charAt(p++), 16);
            if (d < 0) throw error("Illegal hexadecimal escape sequence");
            v = v * 16 + d;
        }
        return v;
    }

    private CharClass parseClass() {
        CharClass cc = new CharClass();
        if (p < pat.length() && pat.charAt(p) == '^') {
            cc.negated = true;
            p++;
        }
        boolean first = true;
        while (true) {
            if (p >= pat.length()) throw error("Unclosed character class");
            char c = pat.charAt(p++);
            if (c == ']' && !first) break;
            first = false;
            int lo;
            if (c == '\\') {
                if (p >= pat.length()) throw error("Unclosed character class");
                char e = pat.charAt(p++);
                if ("dDwWsS".indexOf(e) >= 0) { cc.addPredefined(e); continue; }
                lo = escapeChar(e);
            } else if (c == '[') {
                CharClass inner = parseClass();
                cc.addClass(inner);
                continue;
            } else lo = c;
            if (p + 1 < pat.length() && pat.charAt(p) == '-' && pat.charAt(p + 1) != ']') {
                p++;
                char d = pat.charAt(p++);
                int hi = d;
                if (d == '\\') {
                    if (p >= pat.length()) throw error("Unclosed character class");
                    hi = escapeChar(pat.charAt(p++));
                }
                if (hi < lo) throw error("Illegal character range");
                cc.addRange(lo, hi);
            } else cc.addRange(lo, lo);
        }
        return cc;
    }

    private Node parseQuantifier(Node atom) {
        if (p >= pat.length()) return atom;
        char c = pat.charAt(p);
        int min, max;
        if (c == '*') { min = 0; max = -1; p++; }
        else if (c == '+') { min = 1; max = -1; p++; }
        else if (c == '?') { min = 0; max = 1; p++; }
        else if (c == '{') {
            int save = p;
            p++;
            min = number();
            if (min < 0) { p = save; throw error("Illegal repetition"); }
            max = min;
            if (p < pat.length() && pat.charAt(p) == ',') {
                p++;
                max = number();
            }
            if (p >= pat.length() || pat.charAt(p) != '}') throw error("Unclosed counted closure");
            p++;
            if (max >= 0 && max < min) throw error("Illegal repetition range");
        } else return atom;
        Node r = new Node(4);
        r.add(atom);
        r.min = min;
        r.max = max;
        if (p < pat.length() && pat.charAt(p) == '?') { r.lazy = true; p++; }
        else if (p < pat.length() && pat.charAt(p) == '+') p++;
        return r;
    }

    private int number() {
        int start = p, v = 0;
        while (p < pat.length() && pat.charAt(p) >= '0' && pat.charAt(p) <= '9') v = v * 10 + (pat.charAt(p++) - '0');
        return (p == start) ? -1 : v;
    }

    private int addClass(CharClass cc) {
        if (nclasses == classes.length) {
            CharClass[] w = new CharClass[nclasses * 2];
            System.arraycopy(classes, 0, w, 0, nclasses);
            classes = w;
        }
        classes[nclasses] = cc;
        return nclasses++;
    }

    private int emit(int o, int x, int y) {
        if (n == op.length) {
            int m = n * 2;
            int[] o2 = new int[m], a2 = new int[m], b2 = new int[m];
            System.arraycopy(op, 0, o2, 0, n);
            System.arraycopy(a, 0, a2, 0, n);
            System.arraycopy(b, 0, b2, 0, n);
            op = o2;
            a = a2;
            b = b2;
        }
        op[n] = o;
        a[n] = x;
        b[n] = y;
        return n++;
    }

    private void emitNode(Node x) {
        switch (x.kind) {
            case 0:
                for (int i = 0; i < x.nkids; i++) emitNode(x.kids[i]);
                break;
            case 1: {
                // SPLIT to each alternative in order; each ends with a jump past the rest.
                int[] jumps = new int[x.nkids];
                for (int i = 0; i < x.nkids; i++) {
                    int split = -1;
                    if (i < x.nkids - 1) split = emit(SPLIT, 0, 0);
                    if (split >= 0) a[split] = n;
                    emitNode(x.kids[i]);
                    if (i < x.nkids - 1) {
                        jumps[i] = emit(JMP, 0, 0);
                        b[split] = n;
                    }
                }
                for (int i = 0; i < x.nkids - 1; i++) a[jumps[i]] = n;
                break;
            }
            case 2:
                emit(x.atomOp, x.atomArg, 0);
                break;
            case 3:
                if (x.group >= 0) emit(SAVE, 2 * x.group, 0);
                emitNode(x.kids[0]);
                if (x.group >= 0) emit(SAVE, 2 * x.group + 1, 0);
                break;
            default: {
                Node body = x.kids[0];
                for (int i = 0; i < x.min; i++) emitNode(body);
                if (x.max < 0) {
                    // L: SPLIT body, out; body: LOOP; <body>; JMP L
                    int loop = emit(SPLIT, 0, 0);
                    int start = n;
                    emit(LOOP, nloops++, 0);
                    emitNode(body);
                    emit(JMP, loop, 0);
                    setSplit(loop, start, n, x.lazy);
                } else {
                    int[] splits = new int[x.max - x.min];
                    for (int i = 0; i < x.max - x.min; i++) {
                        splits[i] = emit(SPLIT, 0, 0);
                        a[splits[i]] = n;
                        emitNode(body);
                    }
                    for (int i = 0; i < splits.length; i++) setSplit(splits[i], splits[i] + 1, n, x.lazy);
                }
            }
        }
    }

    private void setSplit(int at, int body, int out, boolean lazy) {
        a[at] = lazy ? out : body;
        b[at] = lazy ? body : out;
    }

    /** A set of characters: ranges, predefined sets and nested classes, possibly negated. */
    private static final class CharClass {
        int[] lo = new int[8], hi = new int[8];
        int nranges;
        String predefined = "";
        CharClass[] nested = new CharClass[0];
        boolean negated;

        void addRange(int l, int h) {
            if (nranges == lo.length) {
                int[] l2 = new int[nranges * 2], h2 = new int[nranges * 2];
                System.arraycopy(lo, 0, l2, 0, nranges);
                System.arraycopy(hi, 0, h2, 0, nranges);
                lo = l2;
                hi = h2;
            }
            lo[nranges] = l;
            hi[nranges++] = h;
        }

        void addPredefined(char c) { predefined = predefined + c; }

        void addClass(CharClass c) {
            CharClass[] w = new CharClass[nested.length + 1];
            System.arraycopy(nested, 0, w, 0, nested.length);
            w[nested.length] = c;
            nested = w;
        }

        boolean has(char c) {
            boolean in = false;
            for (int i = 0; i < nranges && !in; i++) in = c >= lo[i] && c <= hi[i];
            for (int i = 0; i < predefined.length() && !in; i++) {
                char k = predefined.charAt(i);
                boolean m;
                switch (k) {
                    case 'd': case 'D': m = c >= '0' && c <= '9'; break;
                    case 'w': case 'W': m = isWord(c); break;
                    default: m = c == ' ' || c == '\t' || c == '\n' || c == '\u000b' || c == '\f' || c == '\r';
                }
                in = (k >= 'a') ? m : !m;
            }
            for (int i = 0; i < nested.length && !in; i++) in = nested[i].has(c);
            return in != negated;
        }
    }

    private static boolean isWord(char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    }

    private static boolean isLineTerminator(char c) {
        return c == '\n' || c == '\r' || c == '\u0085' || c == '\u2028' || c == '\u2029';
    }

    // ---- matching

    private int[] caps;
    private int[] loops;
    private int[] stack = new int[64];
    private int sp;

    private void push(int x, int y, int z) {
        if (sp + 3 > stack.length) {
            int[] w = new int[stack.length * 2];
            System.arraycopy(stack, 0, w, 0, sp);
            stack = w;
        }
        stack[sp++] = x;
        stack[sp++] = y;
        stack[sp++] = z;
    }

    /** Runs the program at pos; on success caps[0..1] hold the match. */
    private boolean exec(CharSequence s, int pos, boolean full) {
        int end = s.length();
        caps = new int[2 * ngroups];
        for (int i = 0; i < caps.length; i++) caps[i] = -1;
        loops = new int[nloops];
        for (int i = 0; i < nloops; i++) loops[i] = -1;
        sp = 0;
        int pc = 0;
        while (true) {
            boolean ok;
            switch (op[pc]) {
                case CHAR:
                    ok = pos < end && s.charAt(pos) == a[pc];
                    if (ok) { pos++; pc++; }
                    break;
                case ANY:
                    ok = pos < end && !isLineTerminator(s.charAt(pos));
                    if (ok) { pos++; pc++; }
                    break;
                case CLASS:
                    ok = pos < end && classes[a[pc]].has(s.charAt(pos));
                    if (ok) { pos++; pc++; }
                    break;
                case SPLIT:
                    push(0, b[pc], pos);
                    pc = a[pc];
                    ok = true;
                    break;
                case JMP:
                    pc = a[pc];
                    ok = true;
                    break;
                case SAVE:
                    push(1, a[pc], caps[a[pc]]);
                    caps[a[pc]] = pos;
                    pc++;
                    ok = true;
                    break;
                case BOL:
                    ok = pos == 0;
                    if (ok) pc++;
                    break;
                case EOL:
                    ok = pos == end || (pos == end - 1 && isLineTerminator(s.charAt(pos)))
                        || (pos == end - 2 && s.charAt(pos) == '\r' && s.charAt(pos + 1) == '\n');
                    if (ok) pc++;
                    break;
                case WORDB: case NWORDB: {
                    boolean before = pos > 0 && isWord(s.charAt(pos - 1));
                    boolean after = pos < end && isWord(s.charAt(pos));
                    ok = (before != after) == (op[pc] == WORDB);
                    if (ok) pc++;
                    break;
                }
                case LOOP:
                    // An iteration that consumed nothing cannot repeat.
                    ok = loops[a[pc]] != pos;
                    if (ok) {
                        push(2, a[pc], loops[a[pc]]);
                        loops[a[pc]] = pos;
                        pc++;
                    }
                    break;
                default:
                    ok = !full || pos == end;
                    if (ok) return true;
            }
            if (ok) continue;
            // Backtrack: undo saves until the latest branch point.
            while (true) {
                if (sp == 0) return false;
                int z = stack[--sp], y = stack[--sp], x = stack[--sp];
                if (x == 1) caps[y] = z;
                else if (x == 2) loops[y] = z;
                else {
                    pc = y;
                    pos = z;
                    break;
                }
            }
        }
    }

    /** Finds the leftmost match starting at from or later. */
    private boolean find(CharSequence s, int from) {
        for (int i = from; i <= s.length(); i++) if (exec(s, i, false)) return true;
        return false;
    }

    private static Regex compile(String regex) { return new Regex(regex); }

    static boolean matches(String regex, CharSequence input) { return compile(regex).exec(input, 0, true); }

    static String[] split(String regex, String s, int limit) {
        Regex r = compile(regex);
        java.util.ArrayList<String> list = new java.util.ArrayList<String>();
        int index = 0, from = 0;
        boolean limited = limit > 0;
        while (from <= s.length() && r.find(s, from)) {
            int start = r.caps[0], stop = r.caps[1];
            from = (stop == start) ? stop + 1 : stop;
            if (!limited || list.size() < limit - 1) {
                if (index == 0 && start == 0 && start == stop) continue;
                list.add(s.substring(index, start));
                index = stop;
            } else break;
        }
        if (index == 0) return new String[] { s };
        list.add(s.substring(index));
        int size = list.size();
        if (limit == 0) while (size > 0 && list.get(size - 1).isEmpty()) size--;
        String[] result = new String[size];
        for (int i = 0; i < size; i++) result[i] = list.get(i);
        return result;
    }

    static String replace(String regex, String s, String replacement, boolean all) {
        Regex r = compile(regex);
        StringBuilder sb = new StringBuilder();
        int from = 0, copied = 0;
        while (from <= s.length() && r.find(s, from)) {
            int start = r.caps[0], stop = r.caps[1];
            sb.append(s, copied, start);
            r.appendReplacement(sb, s, replacement);
            copied = stop;
            from = (stop == start) ? stop + 1 : stop;
            if (!all) break;
        }
        if (copied == 0 && sb.length() == 0 && from == 0) return s;
        sb.append(s, copied, s.length());
        return sb.toString();
    }

    private void appendReplacement(StringBuilder sb, String s, String rep) {
        for (int i = 0; i < rep.length(); i++) {
            char c = rep.charAt(i);
            if (c == '\\') {
                if (++i >= rep.length()) throw new IllegalArgumentException("character to be escaped is missing");
                sb.append(rep.charAt(i));
            } else if (c == '$') {
                if (++i >= rep.length()) throw new IllegalArgumentException("Illegal group reference: group index is missing");
                int g = rep.charAt(i) - '0';
                if (g < 0 || g > 9) throw new IllegalArgumentException("Illegal group reference");
                while (i + 1 < rep.length()) {
                    int d = rep.charAt(i + 1) - '0';
                    if (d < 0 || d > 9 || g * 10 + d >= ngroups) break;
                    g = g * 10 + d;
                    i++;
                }
                if (g >= ngroups) throw new IndexOutOfBoundsException("No group " + g);
                if (caps[2 * g] >= 0) sb.append(s, caps[2 * g], caps[2 * g + 1]);
            } else sb.append(c);
        }
    }
}
