var a = []; a.push(a); var b = []; b.push(b); var l = [a]; l = [b]; var same = a == b; l.indexOf(b); l.contains(b); l.remove(b); a.clone();
