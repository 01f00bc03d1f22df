package java.lang;

/** One frame of a stack trace. */
public final class StackTraceElement implements java.io.Serializable {
    private final String declaringClass;
    private final String methodName;
    private final String fileName;
    private final int lineNumber;          // -2 for a native method, -1 when unknown

    public StackTraceElement(String declaringClass, String methodName, String fileName, int lineNumber) {
        if (declaringClass == null) throw new NullPointerException("Declaring class is null");
        if (methodName == null) throw new NullPointerException("Method name is null");
        this.declaringClass = declaringClass;
        this.methodName = methodName;
        this.fileName = fileName;
        this.lineNumber = lineNumber;
    }

    /** Parses the VM's frame text "pkg.Cls.method(File.java:12)". */
    static StackTraceElement parse(String text) {
        int open = text.indexOf('(');
        int close = text.lastIndexOf(')');
        if (open < 0 || close < open) return new StackTraceElement("", text, null, -1);
        String where = text.substring(0, open);
        int dot = where.lastIndexOf('.');
        String cls = dot < 0 ? "" : where.substring(0, dot);
        String method = where.substring(dot + 1);
        String inner = text.substring(open + 1, close);
        if (inner.equals("Native Method")) return new StackTraceElement(cls, method, null, -2);
        if (inner.equals("Unknown Source")) return new StackTraceElement(cls, method, null, -1);
        int colon = inner.lastIndexOf(':');
        if (colon < 0) return new StackTraceElement(cls, method, inner, -1);
        int line;
        try { line = Integer.parseInt(inner.substring(colon + 1)); } catch (NumberFormatException e) { line = -1; }
        return new StackTraceElement(cls, method, inner.substring(0, colon), line);
    }

    public String getFileName() { return fileName; }
    public int getLineNumber() { return lineNumber; }
    public String getClassName() { return declaringClass; }
    public String getMethodName() { return methodName; }
    public boolean isNativeMethod() { return lineNumber == -2; }

    public String toString() {
        String where;
        if (isNativeMethod()) where = "(Native Method)";
        else if (fileName == null) where = "(Unknown Source)";
        else if (lineNumber >= 0) where = "(" + fileName + ":" + lineNumber + ")";
        else where = "(" + fileName + ")";
        return declaringClass + "." + methodName + where;
    }

    public boolean equals(Object obj) {
        if (obj == this) return true;
        if (!(obj instanceof StackTraceElement)) return false;
        StackTraceElement e = (StackTraceElement) obj;
        return declaringClass.equals(e.declaringClass) && lineNumber == e.lineNumber
            && methodName.equals(e.methodName)
            && (fileName == null ? e.fileName == null : fileName.equals(e.fileName));
    }

    public int hashCode() {
        int result = 31 * declaringClass.hashCode() + methodName.hashCode();
        result = 31 * result + (fileName == null ? 0 : fileName.hashCode());
        return 31 * result + lineNumber;
    }
}
