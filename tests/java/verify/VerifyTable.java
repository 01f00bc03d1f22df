// Ill-typed classes and their well-typed twins (the jasmin classes in VerifyTable/): each class is
// loaded, initialised and run in turn. An ill-typed one must give VerifyError (whose message names
// the method at fault) before any of its code runs; a twin runs and prints.
public class VerifyTable {
    // class name, method the verifier refuses (or "" for a twin that runs)
    static final String[][] CASES = {
        {"AthrowObject", "probe"}, {"AthrowObject51", "probe"}, {"AthrowThrowable", ""},
        {"FieldOfInt", "probe"}, {"FieldOfInt51", "probe"}, {"PutFieldOfInt", "probe"},
        {"FieldOfObject", ""}, {"FieldOfObject51", ""},
        {"CallWrongArgs", "probe"}, {"CallWrongArgs51", "probe"}, {"CallIntForString", "probe"},
        {"CallRightArgs", ""}, {"CallRightArgs51", ""},
        {"ReturnWrongType", "make"}, {"ReturnWrongType51", "make"}, {"ReturnFloatForInt", "get"},
        {"ReturnRightType", ""},
        {"UseUninitialized", "probe"}, {"UseUninitialized51", "probe"},
        {"ConstructorSkipsSuper", "<init>"}, {"ConstructorSkipsSuper51", "<init>"},
        {"BranchMergesIntFloat", "pick"}, {"BranchMergesClasses", ""},
        {"ReadUnsetLocal", "probe"}, {"ReadUnsetLocal51", "probe"}, {"ReadLocalSetOnOnePath", "get"},
        {"ReadSetLocal", ""},
        {"RetOfInt", "probe"}, {"RetOfAddress", ""},
        {"HandlerSeesMixedLocal", "probe"}, {"HandlerCatchesString", "probe"}, {"HandlerSeesStableLocal", ""},
        {"ProtectedOtherReceiver", "probe"}, {"ProtectedOwnReceiver", ""},
        {"BranchWithoutFrames51", "probe"}, {"BranchWithoutFrames50", ""},
        {"AssignToMissingClass", ""}, {"InterfaceArgIsAnyObject", ""},
        {"FieldOfOtherClass51", "probe"}, {"ArrayOfWrongKind", "probe"}, {"StoreIntoStringArray", "probe"},
        {"HalfOfLong51", "probe"}, {"InitOfWrongClass", "probe"},
        {"SubroutineClobbersLocal", "probe"}, {"SubroutineTwoSites", ""},
        {"ReturnUninitialized", "make"}, {"MonitorOnInt", "probe"}, {"SuperCallOnOtherObject", "probe"},
        {"LongAsDouble", "probe"}, {"InterfaceCallOnInt", "probe"}, {"PutStaticWrongType", "probe"},
        {"CallOnUninitializedThis", "<init>"}, {"CtorTryReturns", "<init>"}, {"CtorTryRethrows", ""},
        {"MergedArraysOfClasses", ""}, {"MergedInterfaces", ""}, {"SubroutineNeverReturns", ""},
        {"NestedSubroutines", ""}, {"IntOverHalfOfLong", ""}, {"UninitializedInLocal", ""},
    };

    public static void main(String[] args) throws Exception {
        for (String[] c : CASES) {
            String name = c[0];
            try {
                Runnable r = (Runnable) Class.forName(name).newInstance();
                System.out.println(name + ": runs");
                r.run();
            } catch (VerifyError e) {
                String m = e.getMessage();
                System.out.println(name + ": VerifyError" + (c[1].length() > 0 && m != null && m.contains(c[1]) ? " in " + c[1] : ""));
            } catch (LinkageError e) {
                System.out.println(name + ": " + e.getClass().getName());
            }
            // A class refused once is refused again.
            if (c[1].length() > 0) {
                try {
                    Class.forName(name);
                    System.out.println(name + ": loaded the second time");
                } catch (VerifyError e) {
                    System.out.println(name + ": VerifyError again");
                }
            }
        }
    }
}
