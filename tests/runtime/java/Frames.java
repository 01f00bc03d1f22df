// The methods the frame-walk tests run: kernel and made get hand-made compiled code that forwards
// to the interpreted FramesCallee method of the same signature, so the traces made there cross a
// compiled frame.
public class Frames {
  static String kernel() { return FramesCallee.trace(); }
  static String outer() { return kernel(); }
  static Throwable made() { return FramesCallee.make(); }
  static Throwable outerMade() { return made(); }
}

class FramesCallee {
  static String join(StackTraceElement[] trace) {
    StringBuilder b = new StringBuilder();
    for (StackTraceElement e : trace) {
      if (b.length() > 0) b.append('|');
      b.append(e.toString()).append(' ').append(e.getLineNumber());
    }
    return b.toString();
  }

  static String trace() { return join(new Throwable().getStackTrace()); }

  static Throwable make() { return new RuntimeException("made below compiled code"); }
}
